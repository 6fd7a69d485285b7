// A stream of large pictures sent by the agent, read in the real program: 40 pictures of 4096 × 4096
// pixels in files of a few KiB each (a checkerboard of 512-pixel squares, a shade of its own each),
// sent one after another, then the stream scrolled up through all of them to the first. What the web
// process holds at the bottom and at the top, the longest the page was blocked meanwhile, and what
// the drawn pictures' images hold decoded. Shared by the hostile test and the memory benchmark.
import { deflateSync } from "node:zlib";
import { pngChunk } from "../../scripts/assets/png";
import { installHeartbeat } from "../support/hostileMessages";
import { STREAM } from "./longConversation";
import { sleep, type PageDriver } from "./harness";
import type { AgentConversations } from "../peer/agentConversation";

export const STREAM_PICTURES = 40;
export const STREAM_PICTURE_SIDE_PX = 4096;
const SQUARE_PX = 512;
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** A greyscale checkerboard of `side` pixels whose light squares have a shade told by `index`. */
export function checkerPng(side: number, index: number): Buffer {
  const light = 150 + ((index * 37) % 100);
  const rows = Buffer.alloc((side + 1) * side);
  for (let y = 0; y < side; y += 1) {
    const at = y * (side + 1);
    rows[at] = 0;
    for (let x = 0; x < side; x += 1) rows[at + 1 + x] = (Math.floor(x / SQUARE_PX) + Math.floor(y / SQUARE_PX)) % 2 === 0 ? light : 40;
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8;
  return Buffer.concat([PNG_SIGNATURE, pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(rows, { level: 9 })), pngChunk("IEND", new Uint8Array(0))]);
}

export const streamPictureId = (index: number) => `stream-picture-${index}`;

/** Every picture box of the stream that lies in its view shows a drawn image. */
const IN_VIEW_DRAWN = `
  const stream = document.querySelector(${JSON.stringify(STREAM)});
  const view = stream.getBoundingClientRect();
  return [...stream.querySelectorAll(".orv-att-image-thumb")].every((box) => {
    const r = box.getBoundingClientRect();
    if (r.bottom <= view.top || r.top >= view.bottom) return true;
    return box.tagName === "IMG" && box.complete && box.naturalWidth > 0;
  });`;

export interface StreamPictureReading {
  /** The web process's resident memory once the last picture was drawn and the page settled. */
  bottomKiB: number;
  /** The same after the stream was scrolled up to the first picture. */
  topKiB: number;
  /** The longest the page was blocked while the pictures arrived, and while it was scrolled. */
  arrivalBlockMs: number;
  scrollBlockMs: number;
  /** The largest natural width of a drawn picture's image, in device pixels. */
  widestDrawnPx: number;
  devicePixelRatio: number;
}

/**
 * Sends the pictures to the paired program's page and scrolls through them, reading the web
 * process's memory through `rssKiB` after `settleMs` at the bottom and at the top.
 */
export async function sendAndScrollPictures(
  page: PageDriver,
  talk: AgentConversations,
  deviceId: string,
  rssKiB: () => number,
  settleMs: number,
): Promise<StreamPictureReading> {
  await page.execute(`(${installHeartbeat.toString()})(); window.__orvBlocked.watch("body"); return true;`);
  for (let i = 0; i < STREAM_PICTURES; i += 1) {
    const data = checkerPng(STREAM_PICTURE_SIDE_PX, i).toString("base64");
    talk.push(deviceId, { t: "image", id: streamPictureId(i), mime: "image/png", name: `checker-${i + 1}.png`, data_b64: data, caption: `Доска ${i + 1}` });
  }
  await page.waitFor(`return document.querySelector('[data-message-id="${streamPictureId(STREAM_PICTURES - 1)}"] img') !== null;`, 300_000);
  await page.execute(`const s = document.querySelector(${JSON.stringify(STREAM)}); s.scrollTop = s.scrollHeight; return true;`);
  await page.waitFor(IN_VIEW_DRAWN, 120_000);
  const arrivalBlockMs = await page.execute<number>("return window.__orvBlocked.longest();");
  await sleep(settleMs);
  const bottomKiB = rssKiB();

  await page.execute('window.__orvBlocked.watch("body"); return true;');
  for (;;) {
    const top = await page.execute<number>(
      `const s = document.querySelector(${JSON.stringify(STREAM)}); s.scrollTop = Math.max(0, s.scrollTop - s.clientHeight * 0.8); return s.scrollTop;`,
    );
    await page.waitFor(IN_VIEW_DRAWN, 120_000);
    if (top === 0) break;
  }
  const scrollBlockMs = await page.execute<number>("return window.__orvBlocked.longest();");
  await sleep(settleMs);
  const topKiB = rssKiB();
  const drawn = await page.execute<{ widest: number; ratio: number }>(
    `return { widest: Math.max(0, ...[...document.querySelectorAll("img.orv-att-image-thumb")].map((img) => img.naturalWidth)), ratio: window.devicePixelRatio };`,
  );
  return { bottomKiB, topKiB, arrivalBlockMs, scrollBlockMs, widestDrawnPx: drawn.widest, devicePixelRatio: drawn.ratio };
}
