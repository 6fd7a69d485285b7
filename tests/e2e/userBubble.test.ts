// The person's own bubble and the composer in the real program: a bubble holding a code card, a quote
// and a table keeps every text in it readable on the bubble's gradient, and the composer's field shows
// a scrollbar only once its lines pass its most height. Pictures of the bubble above a draft of one,
// three and many lines, at both window sizes in every theme, are left in build/test-artifacts/user-bubble/;
// the stream keeps its bottom above the composer in each.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { USER_BUBBLE_MESSAGE } from "../support/userBubbleMessage";
import { CLICK_BUTTON, sleep, TYPE_INTO } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";
import { loadScaledMs } from "../support/loadFactor";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "user-bubble");
const COMPOSER = ".orv-composer-textarea";
const DRAFTS = {
  "one-line": "Короткий ответ",
  "three-lines": "Первая строка\nвторая строка\nтретья строка",
  "many-lines": Array.from({ length: 16 }, (_, i) => `строка ${i + 1}`).join("\n"),
} as const;

interface FieldState {
  overflowY: string;
  /** The field's lines less what it shows of them, px: above zero, the field scrolls. */
  hiddenPx: number;
  heightPx: number;
}

const FIELD = `
const field = document.querySelector(arguments[0]);
return { overflowY: getComputedStyle(field).overflowY, hiddenPx: field.scrollHeight - field.clientHeight, heightPx: field.getBoundingClientRect().height };`;

/**
 * The least contrast ratio of the bubble's quote, table and code texts with what they are drawn on:
 * each text's colour against its block's background laid over either end of the bubble's gradient.
 */
const LEAST_CONTRAST = `
const rgba = (css) => { const [r, g, b, a = 1] = css.match(/[\\d.]+/g).map(Number); return [r, g, b, a]; };
const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3])).concat(1);
const lum = (c) => { const l = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2]; };
const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
const bubble = document.querySelector(".orv-msg-row.is-user .orv-msg-bubble");
const ends = getComputedStyle(bubble).backgroundImage.match(/rgba?\\([^)]*\\)/g).map(rgba);
const texts = [["blockquote", "blockquote"], ["td", ".orv-md-table-card"], ["th", ".orv-md-table-card"], [".orv-code-pre", ".orv-code-card"]];
return Object.fromEntries(texts.map(([text, block]) => {
  const element = bubble.querySelector(text);
  if (!element) return [text, 0];
  const colour = rgba(getComputedStyle(element).color);
  const background = rgba(getComputedStyle(element.closest(block)).backgroundColor);
  return [text, Math.min(...ends.map((end) => ratio(over(colour, over(background, end)), over(background, end))))];
}));`;

const STREAM_PLACE = `
const stream = document.querySelector(".orv-chat-stream");
const rows = stream.querySelectorAll("[data-message-id]");
return {
  fromBottomPx: stream.scrollHeight - stream.clientHeight - stream.scrollTop,
  lastBottomPx: rows[rows.length - 1].getBoundingClientRect().bottom,
  composerTopPx: document.querySelector(".orv-composer").getBoundingClientRect().top,
};`;

describe("the person's own bubble and the composer in the real program", { timeout: loadScaledMs(300_000) }, () => {
  // The agent says nothing back: the person's bubble stays the last one, at the foot of the stream.
  const suite = usePeerSuite({ folder: ARTIFACTS, behaviour: { reply: null } });

  it("keeps a quote and a table in the user's bubble readable and scrolls the field only past its most height", async () => {
    const talk = suite.peer.agent.enableConversations();
    const page = await suite.launchPaired();
    expect(await page.execute(TYPE_INTO, COMPOSER, USER_BUBBLE_MESSAGE)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-msg-row.is-user .orv-md-table-card td") !== null;`, 20_000);
    expect(talk.received.length).toBe(1);

    for (const [name, draft] of Object.entries(DRAFTS)) {
      expect(await page.execute(TYPE_INTO, COMPOSER, draft)).toBe(true);
      await photographSizesAndThemes(suite.running.app!, page, ARTIFACTS, `user-bubble-${name}`, async () => {
        const field = await page.execute<FieldState>(FIELD, COMPOSER);
        if (name === "many-lines") {
          expect(field.overflowY).toBe("auto");
          expect(field.heightPx).toBe(200);
        } else {
          expect(field).toMatchObject({ overflowY: "hidden", hiddenPx: 0 });
        }
        // The stream keeps its bottom while the draft makes the composer taller (once the rows the
        // new size wraps anew are measured).
        await page.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
        await sleep(300);
        const place = await page.execute<{ fromBottomPx: number; lastBottomPx: number; composerTopPx: number }>(STREAM_PLACE);
        expect(place.fromBottomPx).toBeLessThanOrEqual(1);
        expect(place.lastBottomPx).toBeLessThanOrEqual(place.composerTopPx);
        const contrast = await page.execute<Record<string, number>>(LEAST_CONTRAST);
        for (const [text, least] of Object.entries(contrast)) expect(least, text).toBeGreaterThanOrEqual(4.5);
      });
    }
  });
});
