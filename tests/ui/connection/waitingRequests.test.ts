// Requests that wait for the agent's answer: time limits, the connection going away, matching by
// req or by the exact set of ids, settling once, and the media error classification.
import { describe, expect, it } from "vitest";
import type { OrvSocket } from "../../../ui/connection/orvSocket";
import { MediaPrepareError, classifyMediaError, coversExactly } from "../../../ui/connection/socket/requestRunner";
import { flush } from "./fakeTransport";
import { connectSealed, type SealedPeer } from "./sealedPeer";

const FEATURES = ["archive_list_v1", "background_media_v1"];
/** No keepalive probe falls into the waits (the fake agent answers no ping). */
const QUIET = { keepaliveIntervalMs: 3_600_000, earlyPingDelayMs: 3_600_000, pongTimeoutMs: 3_600_000 };

type Start = (socket: OrvSocket) => Promise<unknown>;

const requests: { name: string; start: Start; limitMs: number; timeout: string; disconnected: string }[] = [
  { name: "archive page", start: (s) => s.requestArchivePage(), limitMs: 30000, timeout: "archive_list_timeout", disconnected: "disconnected" },
  {
    name: "media preparation",
    start: (s) => s.prepareBackgroundMedia("m", {}),
    limitMs: 15000,
    timeout: "media_prepare_timeout",
    disconnected: "disconnected",
  },
  { name: "message status", start: (s) => s.requestMessageStatus(["a"]), limitMs: 10000, timeout: "status_timeout", disconnected: "status_disconnected" },
];

/** Starts a request and records how it settled. */
function track(promise: Promise<unknown>) {
  const outcome: { value?: unknown; error?: Error } = {};
  promise.then(
    (value) => (outcome.value = value),
    (error: Error) => (outcome.error = error),
  );
  return outcome;
}

function lastReq(peer: SealedPeer): string {
  const frames = peer.written();
  return String(frames[frames.length - 1]?.frame.req);
}

describe.each(requests)("$name", ({ start, limitMs, timeout, disconnected }) => {
  it("fails with its time limit exactly at the limit, and a late answer changes nothing", async () => {
    const { socket, clock, peer, events } = await connectSealed({ welcome: { features: FEATURES }, timings: QUIET });
    const outcome = track(start(socket));
    clock.advance(limitMs - 1);
    await flush();
    expect(outcome).toEqual({});
    clock.advance(1);
    await flush();
    expect(outcome.error?.message).toBe(timeout);
    const listeners = socket.listenerCount;
    peer.sendSealed({ t: "archive_list_result", req: lastReq(peer), items: [], next_cursor: null });
    await flush();
    expect(outcome.value).toBeUndefined();
    expect(socket.listenerCount).toBe(listeners);
    expect(events.some((event) => event.type === "error")).toBe(false);
  });

  it("fails at once and sends nothing while the socket is connecting", async () => {
    const { socket, ws, peer } = await connectSealed({ welcome: { features: FEATURES } });
    ws.finishClose(1006);
    await flush();
    expect(socket.getState()).toBe("connecting");
    const listeners = socket.listenerCount;
    const before = peer.written().length;
    await expect(start(socket)).rejects.toThrow(disconnected);
    expect(peer.written().length).toBe(before);
    expect(socket.listenerCount).toBe(listeners);
  });

  it("fails when the connection drops while it waits", async () => {
    const { socket, ws } = await connectSealed({ welcome: { features: FEATURES } });
    const outcome = track(start(socket));
    ws.finishClose(1006);
    await flush();
    expect(outcome.error?.message).toBe(disconnected);
  });
});

describe("matching", () => {
  it("an archive page settles with its own answer; another req's error or answer is ignored", async () => {
    const { socket, peer } = await connectSealed({ welcome: { features: FEATURES } });
    const outcome = track(socket.requestArchivePage("c1"));
    const req = lastReq(peer);
    peer.sendSealed({ t: "error", req: "other", code: "boom" });
    peer.sendSealed({ t: "archive_list_result", req: "other", items: [], next_cursor: null });
    await flush();
    expect(outcome).toEqual({});
    peer.sendSealed({ t: "archive_list_result", req, items: [{ id: "x" }], next_cursor: "2" });
    peer.sendSealed({ t: "error", req, code: "late" });
    await flush();
    expect(outcome.value).toMatchObject({ req, next_cursor: "2" });
  });

  it("an archive page fails with the code of an error frame of its req", async () => {
    const { socket, peer } = await connectSealed({ welcome: { features: FEATURES } });
    const outcome = track(socket.requestArchivePage());
    peer.sendSealed({ t: "error", req: lastReq(peer), code: "archive_unavailable", message: "later" });
    await flush();
    expect(outcome.error?.message).toBe("archive_unavailable");
  });

  it.each([
    ["archive page", (s: OrvSocket) => s.requestArchivePage(), "archive_list_unsupported"],
    ["media preparation", (s: OrvSocket) => s.prepareBackgroundMedia("m", {}), "unsupported"],
  ])("%s without its feature fails at once and sends nothing", async (_name, start, code) => {
    const { socket, peer } = await connectSealed({ welcome: { features: [] } });
    const before = peer.written().length;
    await expect(start(socket)).rejects.toThrow(code);
    expect(peer.written().length).toBe(before);
  });

  it("media preparation fails with the classified error of its req, permanence included", async () => {
    const { socket, peer } = await connectSealed({ welcome: { features: FEATURES } });
    const outcome = track(socket.prepareBackgroundMedia("m", {}));
    peer.sendSealed({ t: "error", req: lastReq(peer), code: "QUOTA_exceeded", message: "" });
    await flush();
    expect(outcome.error).toBeInstanceOf(MediaPrepareError);
    expect(outcome.error).toMatchObject({ message: "media_storage_full", permanent: true });
  });

  it("a status request waits through error frames and answers that do not cover it exactly", async () => {
    const { socket, peer } = await connectSealed();
    const outcome = track(socket.requestMessageStatus(["a", "a", "b"]));
    peer.sendSealed({ t: "msg_status_result", accepted: ["a"], unknown: [] });
    peer.sendSealed({ t: "msg_status_result", accepted: ["a"], unknown: ["b", "c"] });
    peer.sendSealed({ t: "error", code: "boom" });
    await flush();
    expect(outcome).toEqual({});
    peer.sendSealed({ t: "msg_status_result", accepted: ["b"], unknown: ["a"] });
    await flush();
    expect(outcome.value).toMatchObject({ accepted: ["b"], unknown: ["a"] });
  });
});

describe("exact cover of a status answer", () => {
  it.each<[string, string[], { accepted: string[]; unknown: string[] }, boolean]>([
    ["both ids named", ["a", "b"], { accepted: ["a"], unknown: ["b"] }, true],
    ["repeats in the request", ["a", "a", "b"], { accepted: ["a", "b"], unknown: [] }, true],
    ["repeats in the answer", ["a", "b"], { accepted: ["a", "a"], unknown: ["b"] }, true],
    ["one missing", ["a", "b"], { accepted: ["a"], unknown: [] }, false],
    ["one too many", ["a", "b"], { accepted: ["a", "b"], unknown: ["c"] }, false],
    ["empty request, empty answer", [], { accepted: [], unknown: [] }, true],
  ])("%s", (_name, requested, frame, covers) => {
    expect(coversExactly(requested, { t: "msg_status_result", ...frame })).toBe(covers);
  });
});

describe("media error classification", () => {
  it.each<[string, string, string, boolean]>([
    ["owner_required", "", "media_access_denied", true],
    ["error", "Unauthorized device", "media_access_denied", true],
    ["revoked", "x", "media_access_denied", true],
    ["QUOTA", "", "media_storage_full", true],
    ["storage_busy", "try later", "media_storage_full", false],
    ["archive_low_disk", "", "media_storage_full", true],
    ["archive_full", "", "media_storage_full", true],
    ["archive_error", "disk", "disk", true],
    ["too_big", "file size exceeded", "media_file_too_large", true],
    ["bad_manifest", "", "bad_manifest", true],
    ["integrity", "hash mismatch", "hash mismatch", true],
    ["timeout", "agent busy", "agent busy", false],
    ["busy", "", "busy", false],
  ])("%s / %s → %s (permanent %s)", (code, message, classified, permanent) => {
    const error = classifyMediaError({ code, message });
    expect(error.message).toBe(classified);
    expect(error.permanent).toBe(permanent);
  });
});
