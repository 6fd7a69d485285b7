import { describe, expect, it } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { createDeviceOutbox, disposeDeviceOutbox, outboxReceive } from "../../../ui/state/outbox/outboxBinding";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeSocket, poolFixture } from "./poolFakes";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function bound(deviceId = "dev1") {
  const socket = new FakeSocket(new MemoryConnectionStore());
  const outbox = createDeviceOutbox(deviceId, socket);
  // the pool's receive step, which hands each event to the agent's outbox first
  const stop = socket.subscribe((event) => outboxReceive(outbox, event, deviceId));
  return { socket, outbox, welcome: (id: string) => welcomed(socket, id), stop };
}

function welcomed(socket: FakeSocket, id: string): void {
  socket.emit({ type: "state", state: "connected" });
  socket.emit({ type: "welcome", frame: { t: "welcome", device_id: id, features: [] } } as SocketEvent);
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

describe("the active agent's outbox", () => {
  it("is the active slot's: each agent's outbox opens at its own welcome, keeps its own queue and leaves with its agent", async () => {
    const f = await poolFixture(["one", "two"], { outbox: "bound" });
    await f.pool.boot("x");
    const [one, two] = [f.pool.getSlot("one")!, f.pool.getSlot("two")!];
    welcomed(f.sockets[0]!, "one");
    welcomed(f.sockets[1]!, "two");
    await settle();
    await two.outbox.enqueue(text("t1"));
    const queued = () =>
      f.pool
        .getActiveSlot()!
        .outbox.getEntries()
        .map((e) => e.message.id);
    expect(queued()).toEqual([]);
    expect(f.pool.setActive("two")).toBe(true);
    expect(queued()).toEqual(["t1"]);
    expect(f.pool.getActiveSlot()!.outbox.deviceId).toBe("two");
    await f.pool.removeAgent("two");
    expect(two.outbox.isOnline).toBe(false);
    expect(one.outbox.isOnline).toBe(true);
  });
});
