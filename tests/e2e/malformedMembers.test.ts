// Frames with one malformed member, sealed by the test peer between two good messages, in the real
// program: the link stays up (no new connection), every message around them shows, a member of
// another type is left out while its frame is kept, and only the frames the conversation took are
// acknowledged (a user echo without text is dropped and never acknowledged).
import { describe, expect, it } from "vitest";
import type { Frame } from "../peer/agentSession";
import { sleep } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { loadScaledMs } from "../support/loadFactor";

/** Messages kept with the bad member left out; each is acknowledged and shows its text. */
const KEPT: readonly Frame[] = [
  { t: "msg", id: "m1", text: "hello", attachments: [null] },
  { t: "msg", id: "m2", text: "вложение без вида", attachments: [{ name: "a.png", mime: "image/png", size: 3 }] },
  { t: "msg", id: "m3", text: "вложение не список", attachments: "a.png" },
  { t: "msg", id: "m4", text: "очередь строкой", queued: "yes" },
  { t: "msg", id: "m5", text: "время строкой", ts: "soon" },
  { t: "msg", id: "m6", text: "ответ числом", reply_to: 5 },
  { t: "msg", id: "m7", text: "черновик объектом", draft_id: {} },
  { t: "msg", id: "m8", role: 7, text: "роль числом" },
];

/** Frames of other types with a malformed member; none may cost the link. */
const OTHERS: readonly Frame[] = [
  { t: "typing", on: "yes", status: 7 },
  { t: "draft", id: "d1", text: 5 },
  { t: "approval", id: "c1", description: "Разрешить?", choices: [null, { label: 5, data: "ok" }] },
  { t: "sessions", items: [null, { session_key: 5, active: "yes" }] },
  { t: "state", model: 5, provider: [], cache_timer: "soon", favorites: {} },
  { t: "cb_ack", id: 5, choice: null, success: "yes" },
  { t: "background_capability", available: "yes" },
  { t: "voice", id: "v1", size: "big", duration_ms: "long", preview: 1 },
];

/** A user echo without text: dropped whole, so not acknowledged. */
const DROPPED: Frame = { t: "msg", id: "u1", role: "user" };

describe("frames with a malformed member in the real program", () => {
  const suite = usePeerSuite();

  it("keeps the link and the messages around them, and acknowledges only what was taken", { timeout: loadScaledMs(180_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const page = await suite.launchPaired();
    const deviceId = [...suite.peer.agent.devices.keys()][0] as string;
    // the rail may show the agent online a moment before the agent has seen the welcome through
    let session = suite.peer.agent.liveSession(deviceId);
    for (let waited = 0; !session && waited < 10_000; waited += 100) {
      await sleep(100);
      session = suite.peer.agent.liveSession(deviceId);
    }
    if (!session) throw new Error("the agent has no live connection");
    const connections = suite.peer.agent.sessions.length;

    const before = talk.say(deviceId, "до кривых кадров");
    for (const frame of [...KEPT, DROPPED, ...OTHERS]) expect(talk.push(deviceId, frame)).toBe(true);
    const after = talk.say(deviceId, "после кривых кадров");

    const shown = (id: string) => `document.querySelector('[data-message-id="${id}"] .orv-msg-body')?.textContent ?? null`;
    await page.waitFor(`return ${shown(after.id)} !== null;`, 60_000);
    const ids = [before.id, ...KEPT.map((frame) => String(frame.id)), after.id];
    const bodies = await page.execute<(string | null)[]>(
      `return arguments[0].map((id) => document.querySelector('[data-message-id="' + id + '"] .orv-msg-body')?.textContent ?? null);`,
      ids,
    );
    expect(bodies).toEqual([before.text, ...KEPT.map((frame) => String(frame.text)), after.text]);

    // the same connection throughout, still open
    expect(suite.peer.agent.sessions.length).toBe(connections);
    expect(suite.peer.agent.liveSession(deviceId)).toBe(session);
    const acked = () => session.framesOf("ack").map((frame) => frame.id);
    for (let waited = 0; !acked().includes(after.id) && waited < 10_000; waited += 100) await sleep(100);
    expect(acked()).toEqual(expect.arrayContaining(ids));
    expect(acked()).not.toContain(DROPPED.id);
  });
});
