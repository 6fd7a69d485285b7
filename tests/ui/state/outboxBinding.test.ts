import { describe, expect, it } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import {
  activeOutbox,
  activeOutboxProxy,
  createDeviceOutbox,
  disposeDeviceOutbox,
  outboxReceive,
  registerSlotOutboxResolver,
  standaloneOutbox,
  subscribeActiveOutbox,
} from "../../../ui/state/outbox/outboxBinding";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeSocket } from "./poolFakes";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function bound(deviceId = "dev1") {
  const socket = new FakeSocket(new MemoryConnectionStore());
  const outbox = createDeviceOutbox(deviceId, socket);
  // the pool's receive step, which hands each event to the agent's outbox first
  const stop = socket.subscribe((event) => outboxReceive(outbox, event, deviceId));
  const welcome = (id: string, features: string[] = []) => {
    socket.state = "connected";
    socket.emit({ type: "state", state: "connected" });
    socket.emit({ type: "welcome", frame: { t: "welcome", device_id: id, features } } as SocketEvent);
  };
  return { socket, outbox, welcome, stop };
}

const text = (id: string): ChatMessage => ({ id, role: "user", kind: "text", content: id, createdAt: "" });

describe("outbox bound to a socket", () => {
  it("stores an empty queue at the welcome of its own device and ignores another device's", async () => {
    const { socket, outbox, welcome } = bound();
    welcome("someone-else");
    await settle();
    expect(outbox.isOnline).toBe(false);
    welcome("dev1");
    await settle();
    expect(outbox.isOnline).toBe(true);
    expect(await socket.ports.kv.getItem("orv.outbox.v1.dev1")).toBe("[]");
  });

  it.each([
    { frame: { t: "error", code: "forbidden" }, status: "failed" },
    { frame: { t: "error", code: "bad_message", id: "m1" }, status: "failed" },
    { frame: { t: "error", code: "rate_limited", id: "m1" }, status: "sending" },
    { frame: { t: "ack", id: "other" }, status: "sending" },
  ])("an $frame.t frame $frame.code leaves the sent entry $status", async ({ frame, status }) => {
    const { socket, outbox, welcome } = bound();
    welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    expect(socket.sent).toEqual(["m1"]);
    socket.emit({ type: frame.t, frame } as SocketEvent);
    await settle();
    expect(outbox.getEntries()[0]?.message.status).toBe(status);
  });

  it("an ack removes the entry and lets the next one go", async () => {
    const { socket, outbox, welcome } = bound();
    welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    expect(socket.sent).toEqual(["m1"]);
    socket.emit({ type: "ack", frame: { t: "ack", id: "m1" } } as SocketEvent);
    await settle();
    await settle();
    expect(socket.sent).toEqual(["m1", "m2"]);
  });

  it("dispose takes the outbox offline and saves the queue once more; it listens to no socket by itself", async () => {
    const { socket, outbox, welcome, stop } = bound();
    welcome("dev1");
    await settle();
    stop();
    expect(socket.listenerCount).toBe(0);
    disposeDeviceOutbox(outbox);
    await settle();
    expect(outbox.isOnline).toBe(false);
    expect(await socket.ports.kv.getItem("orv.outbox.v1.dev1")).toBe("[]");
  });
});

describe("the active outbox", () => {
  it("follows the resolver; its listeners move with it and hear the new queue", async () => {
    const one = bound("one");
    const two = bound("two");
    let current = one.outbox;
    const heard: string[][] = [];
    registerSlotOutboxResolver((id) => (id === "" ? current : null));
    const stop = subscribeActiveOutbox((entries) => heard.push(entries.map((e) => e.message.id)));
    one.welcome("one");
    two.welcome("two");
    await settle();
    await two.outbox.enqueue(text("t1"));
    expect(heard.flat()).not.toContain("t1");
    current = two.outbox;
    registerSlotOutboxResolver((id) => (id === "" ? current : null));
    expect(heard.at(-1)).toEqual(["t1"]);
    expect(activeOutboxProxy.deviceId).toBe("two");
    stop();
    registerSlotOutboxResolver(() => null);
    expect(activeOutbox()).toBe(standaloneOutbox);
  });
});
