// File transfers and a live call on one connection: transfers wait for the call's end, a call
// cannot start while a transfer runs, and the waiters' limit and failure.
import { describe, expect, it } from "vitest";
import { LIVE_MAX_BULK_WAITERS } from "../../../ui/connection/live/liveGate";
import { flush } from "./fakeTransport";
import { header, liveCall, start } from "./liveFixture";
import { connectSealed } from "./sealedPeer";

const FEATURES = { features: ["live_v1", "archive_get"] };
const stop = { t: "live.stop" as const, ...header, request_id: "req-1:stop", reason: "user" };
const closed = { t: "live.closed", ...header, reason: "user" };

const fileGets = (written: { frame: Record<string, unknown> }[]) => written.filter((entry) => entry.frame.t === "file_get");

describe("transfers during a call", () => {
  it("a download asked for during a call waits for its end, then starts", async () => {
    const { socket, peer, runDeferred } = await liveCall(FEATURES);
    const download = socket.requestFile("att1").catch((error: Error) => error.message);
    await flush();
    expect(fileGets(peer.written())).toHaveLength(0);
    socket.sendLive(stop);
    runDeferred();
    peer.sendSealed(closed);
    await flush();
    runDeferred();
    await flush();
    expect(fileGets(peer.written()).map((entry) => entry.frame.id)).toEqual(["att1"]);
    void download;
  });

  it("a start held back while the call closes keeps the transfers waiting through the next call", async () => {
    const { socket, peer, runDeferred } = await liveCall(FEATURES);
    const download = socket.requestFile("att1").catch((error: Error) => error.message);
    socket.sendLive(stop);
    socket.sendLive(start("req-2"));
    runDeferred();
    peer.sendSealed(closed);
    await flush();
    runDeferred();
    await flush();
    expect(peer.writtenTypes().at(-1)).toBe("live.start");
    expect(fileGets(peer.written())).toHaveLength(0);
    void download;
  });

  it(`the ${LIVE_MAX_BULK_WAITERS + 1}th waiting transfer fails with LIVE_BULK_OVERFLOW; a lost transport fails the rest`, async () => {
    const { socket, ws } = await liveCall(FEATURES);
    const waiting = Array.from({ length: LIVE_MAX_BULK_WAITERS }, (_, index) => socket.requestFile(`att${index}`).catch((error: Error) => error.message));
    await expect(socket.uploadLargeFile("/f", "f", "x/y", 1)).rejects.toThrow("LIVE_BULK_OVERFLOW");
    ws.finishClose(1006);
    await flush();
    expect(new Set(await Promise.all(waiting))).toEqual(new Set(["live_disconnected"]));
  });
});

describe("a call while a transfer runs", () => {
  it.each([
    ["an upload waits for the agent", (socket: Awaited<ReturnType<typeof connectSealed>>["socket"]) => socket.uploadLargeFile("/f", "f", "x/y", 1)],
    ["a download runs", (socket: Awaited<ReturnType<typeof connectSealed>>["socket"]) => socket.requestFile("att1")],
  ])("cannot start while %s: LIVE_BULK_BUSY", async (_name, transfer) => {
    const { socket } = await connectSealed({ welcome: FEATURES });
    const running = transfer(socket).catch(() => undefined);
    await flush();
    expect(socket.busy).toBe(true);
    expect(() => socket.sendLive(start())).toThrow("LIVE_BULK_BUSY");
    void running;
  });
});
