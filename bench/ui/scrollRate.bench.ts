// Scrolling at the engine's rate: the frames the real program's page draws per second while the
// wheel scrolls a stream of 400 ordinary messages with mixed markdown, and then the inspector's code
// pane showing a 600-line artifact, the inspector's files pane with 300 files of the session and the
// session list (the sidebar) with 400 sessions, each beside a plain page of text (paragraphs on a plain
// background, the program's own window with its workspace hidden) scrolled by the same wheel in the
// same engine. Pane and plain page take turns, so both see the same load; the figures are the
// medians of the turns (after one of each not counted), with the load average over the turns.
// Frames are counted in the page (animation frames) from the first scroll event of a turn to its last.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/scrollRate.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_TURNS the turns, 7;
// ORV_BENCH_STEP=files measures only the steps whose name holds that word: stream, code, files, session).
import { availableParallelism, loadavg } from "node:os";
import { CLICK_BUTTON, endRun, PageDriver, sleep, type ProgramRun } from "../../tests/e2e/harness";
import { FRAME_RECORDER, framesPerSecond, openLongConversation, STREAM, type FrameRecord } from "../../tests/e2e/longConversation";
import { movePointer, turnWheel, windowPosition } from "../../tests/e2e/xInput";
import { startPeer } from "../../tests/peer/peer";
import { mixedMessages } from "./mixedMessages";

const MESSAGES = 400;
const TURNS = Number(process.env.ORV_BENCH_TURNS ?? 7);
/** Only the steps whose name holds this word are measured (the others are still set up on the way). */
const STEP = process.env.ORV_BENCH_STEP ?? "";
/** One turn's scroll: wheel notches up from the bottom, this far apart. */
const NOTCHES = 60;
const NOTCH_MS = 40;
/** How long the page is left to settle before and after a turn's scroll. */
const SETTLE_MS = 700;
const PLAIN = "orv-bench-plain-page";
const CODE_PANE = ".orv-ins-code-scroll";
/** Lines of the code artifact: short ones, so that the whole of it stays within what a bubble draws. */
const CODE_LINES = 600;
const FILES_PANE = '.orv-ins-pane[data-pane="files"] .orv-ins-list';
const SESSION_LIST = ".orv-sidebar-list";
/** Files of the open session in the agent's archive list, and sessions in the agent's session list. */
const FILES = 300;
const SESSIONS = 400;
/** The least a files card and a session row are high: the lists draw only the rows in view, so their
 * whole height (the rows' spacers included) is what says every row is there. */
const FILE_CARD_MIN_PX = 60;
const SESSION_ROW_MIN_PX = 24;

/** True once the list at `arguments[0]` is as high as `arguments[1]` rows of `arguments[2]` px. */
const LIST_HOLDS_ROWS = `const list = document.querySelector(arguments[0]);
return list !== null && list.scrollHeight >= arguments[1] * arguments[2];`;

/** Shows a plain page of text over the whole window (the workspace hidden) or takes it away. */
const PLAIN_PAGE = `
const [show, id, texts] = arguments;
const root = document.getElementById("root");
document.getElementById(id)?.remove();
if (!show) { root.style.display = ""; return true; }
root.style.display = "none";
const page = document.createElement("div");
page.id = id;
page.style.cssText = "position:fixed;inset:0;overflow-y:auto;padding:20px 24px;background:#0b0b0f;color:#f2f0ec;font:14px/1.5 sans-serif";
for (const text of texts) {
  const p = document.createElement("p");
  p.textContent = text;
  page.append(p);
}
document.body.append(page);
return true;`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

/** Takes turns of wheeling `selector` and the plain page of `texts`, and prints each turn and the medians. */
async function compare(page: PageDriver, window: string, name: string, selector: string, texts: string[]): Promise<void> {
  if (!name.includes(STEP)) return;
  const box = await page.execute<{ x: number; y: number; width: number; height: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    selector,
  );
  const at = windowPosition(window);
  movePointer({ x: Math.round(at.x + box.x + box.width / 2), y: Math.round(at.y + box.y + box.height / 2) });
  const turn = async (scroller: string): Promise<FrameRecord> => {
    await page.execute(`const s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight; return true;`, scroller);
    await sleep(SETTLE_MS);
    await page.execute(`window.__orvFrames.start(arguments[0], false); return true;`, scroller);
    await turnWheel("up", NOTCHES, NOTCH_MS);
    await sleep(SETTLE_MS);
    return page.execute<FrameRecord>(`return window.__orvFrames.stop();`);
  };
  const plainTurn = async () => {
    await page.execute(PLAIN_PAGE, true, PLAIN, texts);
    const record = await turn(`#${PLAIN}`);
    await page.execute(PLAIN_PAGE, false, PLAIN, texts);
    return record;
  };
  // one turn of each first, not counted: the stream measures its rows on its first way up
  await turn(selector);
  await plainTurn();
  const program: number[] = [];
  const plain: number[] = [];
  const loads: number[] = [];
  console.log(`\n${name}\nturn   pane fps  plain page fps  (pane moved px / plain moved px)  load`);
  for (let i = 0; i < TURNS; i++) {
    const ours = await turn(selector);
    const theirs = await plainTurn();
    const load = loadavg()[0] ?? 0;
    program.push(framesPerSecond(ours));
    plain.push(framesPerSecond(theirs));
    loads.push(load);
    console.log(
      `${String(i + 1).padStart(4)}  ${framesPerSecond(ours).toFixed(1).padStart(9)}  ${framesPerSecond(theirs).toFixed(1).padStart(14)}  (${ours.movedPx} / ${theirs.movedPx})  ${load.toFixed(1)}`,
    );
  }
  const [ours, theirs] = [median(program), median(plain)];
  console.log(
    `median of ${TURNS} turns: ${name} ${ours.toFixed(1)} fps, plain page ${theirs.toFixed(1)} fps, plain/pane ${(theirs / ours).toFixed(2)}x; ` +
      `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`,
  );
}

export async function main(): Promise<void> {
  const peer = await startPeer({ behaviour: { agentName: "Пир", features: ["history", "live_v1", "outbox_v1", "archive_list_v1"] } });
  const running: ProgramRun = {};
  try {
    const url = peer.relay.url;
    const { page, window } = await openLongConversation(peer, { ru: url, se: url }, running, MESSAGES);
    await page.execute(FRAME_RECORDER);
    const texts = mixedMessages(MESSAGES).map((m) => m.text);
    await compare(page, window, "stream", STREAM, texts);

    // A long code artifact in the inspector, opened from its card in the stream.
    const deviceId = [...peer.agent.devices.keys()][0] as string;
    const talk = peer.agent.enableConversations();
    // The session's files, read from the agent's archive list when the inspector opens.
    const sessionKey = talk.currentSession(deviceId);
    const now = Date.now() / 1000;
    peer.agent.requests.archive = Array.from({ length: FILES }, (_, i) => ({
      id: `file-${i}`,
      session_key: sessionKey,
      role: i % 2 === 0 ? "user" : "assistant",
      created_ts: now - i * 60,
      attachment: { name: `report-${i}.${["pdf", "png", "ts", "zip"][i % 4]}`, mime: "application/octet-stream", size: 1024 * (i + 1) },
    }));
    const id = talk.upcomingRowId(deviceId);
    const code = Array.from({ length: CODE_LINES }, (_, i) => `v${i} = f(${i});`).join("\n");
    talk.say(deviceId, `Код:\n\`\`\`ts\n${code}\n\`\`\``);
    await page.waitFor(`return document.querySelector('[data-message-id="${id}"] .orv-code-card') !== null;`, 60_000);
    if (!(await page.execute(CLICK_BUTTON, "В инспектор", `[data-message-id="${id}"]`))) throw new Error("no inspector button on the code card");
    await page.waitFor(
      `const pane = document.querySelector(arguments[0]); return pane !== null && pane.scrollHeight > 4 * pane.clientHeight;`,
      60_000,
      CODE_PANE,
    );
    await compare(page, window, "inspector code pane", CODE_PANE, texts);

    // The same inspector's files tab.
    await page.waitFor(
      `const tab = [...document.querySelectorAll(".orv-ins-root button")].find((b) => b.textContent.trim().startsWith("Файлы сессии"));
       if (!tab || !tab.textContent.includes(String(arguments[0]))) return false;
       tab.click();
       return true;`,
      60_000,
      FILES,
    );
    await page.waitFor(LIST_HOLDS_ROWS, 60_000, FILES_PANE, FILES, FILE_CARD_MIN_PX);
    await compare(page, window, "inspector files pane", FILES_PANE, texts);

    // The agent's sessions in the sidebar, the current one among them.
    const sessions = Array.from({ length: SESSIONS }, (_, i) => ({
      session_key: i === 0 ? sessionKey : `s${i + 1}`,
      title: i === 0 ? "Текущий диалог" : `Диалог ${i + 1}: ${texts[i % texts.length]?.slice(0, 60) ?? ""}`,
      active: i === 0,
      last_ts: now - i * 3600,
    }));
    if (!talk.push(deviceId, { t: "sessions", items: sessions })) throw new Error("the agent has no live connection");
    await page.waitFor(LIST_HOLDS_ROWS, 60_000, SESSION_LIST, SESSIONS, SESSION_ROW_MIN_PX);
    await compare(page, window, "session list", SESSION_LIST, texts);
  } finally {
    await endRun(running);
    await peer.stop();
  }
}
