// @vitest-environment jsdom
// The main window over a real desktop controller draws a message's bubble again only when that
// message changed: an incoming message, the agent typing or another agent's message leaves every
// bubble already drawn alone (the snapshot hands on the same views and the bubbles get the same
// callbacks).
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { MessageBubbleProps } from "../../../ui/workspace/stream/MessageBubble";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const { countedIn, drawn } = await vi.hoisted(async () => ({ ...(await import("./drawCounts")), drawn: [] as string[] }));

vi.mock("../../../ui/workspace/stream/MessageBubble", (importOriginal) =>
  countedIn(importOriginal, "MessageBubble", (props: MessageBubbleProps) => drawn.push(props.message.id)),
);

const app = realWindow();

const message = (id: string, text: string) => ({ type: "message", frame: { t: "msg", id, text, role: "assistant" } }) as SocketEvent;

async function windowWithConversation(): Promise<AppWorld> {
  const world = await appWorld(["a", "b"]);
  await app.open(world);
  act(() => world.connect("a"));
  act(() => world.connect("b"));
  for (let i = 1; i <= 4; i += 1) act(() => world.event("a", message(`m${i}`, `ответ ${i}`)));
  await settle();
  expect(drawn).toContain("m4");
  drawn.length = 0;
  return world;
}

describe("bubbles drawn again", () => {
  it.each([
    ["an incoming message draws only its own bubble", "a", message("m5", "ответ 5"), ["m5"]],
    ["the agent typing draws none", "a", { type: "typing", frame: { t: "typing", on: true } } as unknown as SocketEvent, []],
    ["another agent's message draws none", "b", message("b1", "чужой ответ"), []],
  ])("%s", async (_name, agent, event, expected) => {
    const world = await windowWithConversation();
    act(() => world.event(agent, event));
    await settle();
    expect(drawn).toEqual(expected);
  });
});
