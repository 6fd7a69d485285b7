// What the window keeps of the sessions it left while the program runs: the cards, waiting and
// answered, come back with their session and count on the rail's badge meanwhile; the last words
// seen there are the session's preview in the sidebar.
import { describe, expect, it } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { sessionViews } from "../../../ui/state/agents/agentDetail";
import { isAnsweredCard, isCard } from "../../../ui/state/chatMessage";
import { DesktopStore } from "../../../ui/state/desktopStore";
import { poolFixture } from "./poolFakes";

const event = (type: string, frame: Record<string, unknown>) => ({ type, frame: validateFrame(frame) }) as SocketEvent;
const approval = (id: string) =>
  event("approval", {
    t: "approval",
    id,
    description: `run ${id}?`,
    choices: [
      { label: "Разрешить", data: `appr:${id}:once` },
      { label: "Отклонить", data: `appr:${id}:deny` },
    ],
  });
const history = (key: string, rows: { id: string; role?: string; text: string; ts: number }[]) =>
  event("history", { t: "history", session_key: key, messages: rows.map((r) => ({ role: "assistant", attachments: [], ...r })), has_more: false });
const opened = (key: string) => event("session_opened", { t: "session_opened", session_key: key });
const sessionsNaming = (active: string, keys: string[], lastTs: Record<string, number> = {}) =>
  event("sessions", { t: "sessions", items: keys.map((key) => ({ session_key: key, title: key, active: key === active, last_ts: lastTs[key] ?? 0 })) });

async function connectedAgent() {
  const f = await poolFixture(["a", "b"]);
  await f.pool.boot("Orv Desktop");
  const a = f.pool.getSlot("a")!;
  f.pool.receive(a, { type: "state", state: "connected" });
  f.pool.receive(a, event("welcome", { t: "welcome", device_id: "a", features: ["history"] }));
  f.pool.receive(a, history("k1", [{ id: "db-k1-1", text: "первая", ts: 100 }]));
  const store = new DesktopStore(f.pool, () => true);
  const badge = () => store.getState().records.get("a")!.summary.pendingApprovals;
  const cards = () => a.state.messages.filter(isCard).map((m) => `${m.actionFrame.id}:${isAnsweredCard(m) ? "answered" : "waiting"}`);
  return { ...f, a, badge, cards };
}

describe("the cards of a session the window left", () => {
  it("come back, waiting and answered, when the session is opened again, and count on the badge meanwhile", async () => {
    const { pool, a, badge, cards } = await connectedAgent();
    pool.receive(a, approval("ap-wait"));
    pool.receive(a, approval("ap-done"));
    pool.markAnswered("a", "ap-done", "appr:ap-done:once");
    expect(badge()).toBe(1);

    // another session opened: its screen holds no card, the waiting one still counts
    pool.receive(a, opened("k2"));
    pool.receive(a, history("k2", [{ id: "db-k2-1", text: "вторая", ts: 200 }]));
    expect(cards()).toEqual([]);
    expect(a.state.pendingActionIds.size).toBe(0);
    expect(badge()).toBe(1);
    expect(pool.statusByAgent().find((s) => s.agentId === "a")?.pendingApprovals).toBe(1);

    // back: both cards at once, and after the history that has rows newer than them
    pool.receive(a, opened("k1"));
    expect(cards()).toEqual(["ap-wait:waiting", "ap-done:answered"]);
    pool.receive(
      a,
      history("k1", [
        { id: "db-k1-1", text: "первая", ts: 100 },
        { id: "db-k1-2", role: "user", text: "позже", ts: Date.now() / 1000 + 60 },
      ]),
    );
    expect(cards()).toEqual(["ap-wait:waiting", "ap-done:answered"]);
    expect([...a.state.approvalIds]).toEqual(["ap-wait"]);
    expect(a.state.pendingAttention).toBe("approval");
    expect(badge()).toBe(1);
    pool.markAnswered("a", "ap-wait", "appr:ap-wait:once");
    expect(badge()).toBe(0);
  });

  it("follow a rotation the agent names, and take the agent's answer while their session is not on screen", async () => {
    const { pool, a, badge, cards } = await connectedAgent();
    pool.receive(a, approval("ap-1"));
    pool.receive(a, sessionsNaming("k2", ["k1", "k2"]));
    expect(a.state.activeSessionKey).toBe("k2");
    expect(cards()).toEqual([]);
    expect(badge()).toBe(1);
    // the agent confirms an answer given elsewhere (its own channel, another window)
    pool.receive(a, { type: "confirm_result", frame: { t: "confirm_result", id: "ap-1", choice: "appr:ap-1:deny", success: true } } as SocketEvent);
    expect(badge()).toBe(0);
    pool.receive(a, opened("k1"));
    expect(cards()).toEqual(["ap-1:answered"]);
    expect(a.state.pendingActionIds.size).toBe(0);
  });

  it("do not follow the person into a new session", async () => {
    const { pool, a, badge, cards } = await connectedAgent();
    pool.receive(a, approval("ap-1"));
    pool.beginNewSession("a");
    pool.receive(a, event("message", { t: "msg", id: "r1", text: "✨ Session reset! Starting fresh.", ts: 300 }));
    pool.receive(a, history("k3", []));
    expect(cards()).toEqual([]);
    expect(badge()).toBe(1);
  });
});

describe("the sidebar's preview of a session", () => {
  it("is what the window saw last there, while the agent names nothing newer; of other sessions none", async () => {
    const { pool, a } = await connectedAgent();
    pool.receive(a, opened("k2"));
    pool.receive(a, history("k2", [{ id: "db-k2-1", text: "  во второй\n сессии  ", ts: 200 }]));
    const previews = (lastTs: Record<string, number>) => {
      pool.receive(a, sessionsNaming("k2", ["k1", "k2", "k3"], lastTs));
      return sessionViews(a.state, "a").map((s) => `${s.id}:${s.preview}`);
    };
    expect(previews({ k1: 100, k2: 200 })).toEqual(["k1:первая", "k2:во второй сессии", "k3:"]);
    // the agent names a newer row of k1 than the window saw: it no longer knows k1's last words
    expect(previews({ k1: 500, k2: 200 })).toEqual(["k1:", "k2:во второй сессии", "k3:"]);
  });
});
