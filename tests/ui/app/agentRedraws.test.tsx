// @vitest-environment jsdom
// The main window over a real desktop controller redraws only what reads the agent that changed: a
// message for an agent in the background redraws the agent rail (its unread badge) and nothing that
// shows the active agent (its messages, header, composer, sessions); a message for the active agent
// redraws its conversation and not the background agent's row.
import { act, createElement, memo, type ComponentType, type NamedExoticComponent } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const drawn = vi.hoisted(() => new Map<string, number>());

/** The component, counting its drawings under `name`; a memoised one stays memoised with its own rule. */
function counted<P extends object>(name: string, component: ComponentType<P> | NamedExoticComponent<P>): ComponentType<P> {
  const memoised = component as unknown as { type?: ComponentType<P>; compare?: (a: P, b: P) => boolean };
  const inner = (memoised.type ?? component) as ComponentType<P>;
  const counting = (props: P) => {
    drawn.set(name, (drawn.get(name) ?? 0) + 1);
    return createElement(inner, props);
  };
  return memoised.type === undefined ? counting : memo(counting, memoised.compare ?? undefined);
}

vi.mock("../../../ui/workspace/MessageBubble", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/MessageBubble")>();
  return { ...actual, MessageBubble: counted("bubble", actual.MessageBubble) };
});
vi.mock("../../../ui/workspace/MessageList", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/MessageList")>();
  return { ...actual, MessageList: counted("message list", actual.MessageList) };
});
vi.mock("../../../ui/workspace/ChatHeader", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/ChatHeader")>();
  return { ...actual, ChatHeader: counted("header", actual.ChatHeader) };
});
vi.mock("../../../ui/workspace/Composer", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/Composer")>();
  return { ...actual, Composer: counted("composer", actual.Composer) };
});
vi.mock("../../../ui/workspace/SessionSidebar", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/SessionSidebar")>();
  return { ...actual, SessionSidebar: counted("sessions", actual.SessionSidebar) };
});
vi.mock("../../../ui/workspace/AgentRail", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../ui/workspace/AgentRail")>();
  return { ...actual, AgentRail: counted("rail", actual.AgentRail) };
});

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
  it("a message for the background agent redraws its row in the rail and nothing of the active agent", async () => {
    const world = await windowWithConversation();
    act(() => world.event("b", message("b1", "чужой ответ")));
    await settle();
    expect(Object.fromEntries(drawn)).toEqual({ rail: 1 });
  });
});
