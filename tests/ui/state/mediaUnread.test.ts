// A picture, voice note or document the agent delivers again (a replay after a reconnect, the same
// file under a new message id) raises an inactive agent's unread count once.
import { describe, expect, it } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { poolFixture } from "./poolFakes";

type Delivery = { type: "image" | "voice" | "document"; id: string; attachment?: string };

const stored = ({ type, id, attachment }: Delivery): ChatMessage => ({
  id,
  role: "assistant",
  kind: type === "voice" ? "voice" : "text",
  content: "",
  createdAt: "",
  ts: 1,
  ...(attachment ? { attachments: [{ id: attachment, name: "f", mime: "x/y" } as NonNullable<ChatMessage["attachments"]>[number]] } : {}),
});

describe("unread count of media delivered twice", () => {
  it.each<[string, Delivery[], number]>([
    [
      "a voice note with the same id counts once",
      [
        { type: "voice", id: "v1" },
        { type: "voice", id: "v1" },
      ],
      1,
    ],
    [
      "an image with the same id counts once",
      [
        { type: "image", id: "i1" },
        { type: "image", id: "i1" },
      ],
      1,
    ],
    [
      "a document's file under a new message id counts once",
      [
        { type: "document", id: "d1", attachment: "f1" },
        { type: "document", id: "d2", attachment: "f1" },
      ],
      1,
    ],
    [
      "two different voice notes count twice",
      [
        { type: "voice", id: "v1" },
        { type: "voice", id: "v2" },
      ],
      2,
    ],
  ])("%s", async (_name, deliveries, unread) => {
    const f = await poolFixture(["a", "b"]);
    await f.pool.boot("Orv Desktop");
    const b = f.pool.getSlot("b")!;
    for (const [index, delivery] of deliveries.entries()) {
      f.pool.receive(b, { type: delivery.type, frame: { t: delivery.type, id: delivery.id } } as SocketEvent);
      f.media[index]!.resolve(stored(delivery));
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(b.state.unreadCount).toBe(unread);
  });
});
