// @vitest-environment jsdom
// The main window over a real desktop controller redraws only what reads the agent that changed: a
// message for an agent in the background redraws the agent rail (its unread badge) and nothing that
// shows the active agent (its messages, header, composer, sessions); a message for the active agent
// redraws its conversation and not the background agent's row.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { FLOOD_CHANGES, FLOOD_GAP_MAX_MS } from "../../../ui/app/drawPacing";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

// the drawings of each counted component, by name
const { countedIn, counting, drawn } = await vi.hoisted(async () => {
  const counts = new Map<string, number>();
  const { countedIn } = await import("./drawCounts");
  return { countedIn, counting: (name: string) => () => counts.set(name, (counts.get(name) ?? 0) + 1), drawn: counts };
});

vi.mock("../../../ui/workspace/stream/MessageBubble", (importOriginal) => countedIn(importOriginal, "MessageBubble", counting("bubble")));
vi.mock("../../../ui/workspace/stream/MessageList", (importOriginal) => countedIn(importOriginal, "MessageList", counting("message list")));
vi.mock("../../../ui/workspace/chrome/ChatHeader", (importOriginal) => countedIn(importOriginal, "ChatHeader", counting("header")));
vi.mock("../../../ui/workspace/composer/Composer", (importOriginal) => countedIn(importOriginal, "Composer", counting("composer")));
vi.mock("../../../ui/workspace/chrome/SessionSidebar", (importOriginal) => countedIn(importOriginal, "SessionSidebar", counting("sessions")));
vi.mock("../../../ui/workspace/chrome/AgentRail", (importOriginal) => countedIn(importOriginal, "AgentRail", counting("rail")));

const app = realWindow();

const message = (id: string, text: string) => ({ type: "message", frame: { t: "msg", id, text, role: "assistant" } }) as SocketEvent;

async function windowWithConversation(): Promise<AppWorld> {
  const world = await appWorld(["a", "b"]);
  await app.open(world);
  act(() => world.connect("a"));
  act(() => world.connect("b"));
  for (let i = 1; i <= 4; i += 1) act(() => world.event("a", message(`m${i}`, `ответ ${i}`)));
  await settle();
  drawn.clear();
  return world;
}

describe("what a change to one agent redraws", () => {
  it.each([
    ["a message for the background agent redraws its row in the rail and nothing of the active agent", "b", message("b1", "чужой ответ"), { rail: 1 }],
    [
      "a message for the active agent redraws its list, its new bubble and its sessions' preview only",
      "a",
      message("m5", "ответ 5"),
      { "message list": 1, bubble: 1, sessions: 1 },
    ],
  ])("%s", async (_name, agent, event, expected) => {
    const world = await windowWithConversation();
    act(() => world.event(agent, event));
    await settle();
    expect(Object.fromEntries(drawn)).toEqual(expected);
  });

  it("a burst of messages, each on its own, is drawn a few times, not once per message", async () => {
    const world = await windowWithConversation();
    // the burst comes within an instant of the page's clock
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    try {
      for (let i = 0; i < 200; i += 1) act(() => world.event("a", message(`burst-${i}`, `пакет ${i}`)));
      expect(drawn.get("message list")).toBeLessThanOrEqual(FLOOD_CHANGES);
      const during = drawn.get("message list");
      act(() => {
        vi.advanceTimersByTime(FLOOD_GAP_MAX_MS);
      });
      // the rest of the burst in one drawing
      expect(drawn.get("message list")).toBe(during! + 1);
    } finally {
      vi.useRealTimers();
    }
    expect(world.controller.getSnapshot().messagesByAgent.a).toHaveLength(204);
  });
});
