import { describe, expect, it } from "vitest";
import { LiveLifecycle } from "../../../ui/connection/live/liveLifecycle";

const ready = (over: Record<string, unknown> = {}) => ({
  t: "live.ready",
  v: 1,
  live_session_id: "ls1",
  connection_epoch: 1,
  request_id: "req1",
  conversation_id: "conv1",
  ...over,
});
const plain = (frame: { t: string } & Record<string, unknown>) => frame;
const inSession = (t: string, over: Record<string, unknown> = {}) => ({ t, v: 1, live_session_id: "ls1", connection_epoch: 1, ...over });

function readyLifecycle(): LiveLifecycle {
  const lifecycle = new LiveLifecycle();
  lifecycle.start("req1", "conv1");
  expect(lifecycle.receive(ready())).toBe("ready");
  return lifecycle;
}

describe("LiveLifecycle", () => {
  it("ignores every frame while no call is active", () => {
    expect(new LiveLifecycle().receive(ready())).toBe("ignore");
  });

  it("judges a second ready by session and connection epoch", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(ready())).toBe("ignore");
    expect(lifecycle.receive(ready({ live_session_id: "other", connection_epoch: 5 }))).toBe("ignore");
    lifecycle.receive(inSession("live.audio", { generation_epoch: 3, response_id: "r3" }));
    expect(lifecycle.generation).toBe(3);
    expect(lifecycle.receive(ready({ connection_epoch: 2 }))).toBe("ready");
    expect(lifecycle.header?.connection_epoch).toBe(2);
    expect(lifecycle.generation).toBe(0);
  });

  it("ends with ownership when the ready binds another conversation than requested", () => {
    const lifecycle = new LiveLifecycle();
    lifecycle.start("req1", "conv1");
    expect(lifecycle.receive(ready({ conversation_id: "conv2" }))).toBe("ownership");
    expect(lifecycle.active).toBe(false);
  });

  it("a ready for another request is ignored", () => {
    const lifecycle = new LiveLifecycle();
    lifecycle.start("req1");
    expect(lifecycle.receive(ready({ request_id: "req2" }))).toBe("ignore");
  });

  it("while reconnecting lets only commit records through and ignores a not_ready error", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(inSession("live.state", { state: "reconnecting" }))).toBe("reconnect");
    expect(lifecycle.receive(inSession("live.audio", { generation_epoch: 1, response_id: "r" }))).toBe("ignore");
    expect(lifecycle.receive(inSession("live.transcript", { generation_epoch: 1, response_id: "r" }))).toBe("ignore");
    expect(lifecycle.receive(inSession("live.ack"))).toBe("frame");
    expect(lifecycle.receive(inSession("live.revision"))).toBe("frame");
    expect(lifecycle.receive(inSession("live.error", { reason: "not_ready", retryable: true }))).toBe("ignore");
    expect(lifecycle.receive(inSession("live.error", { reason: "boom", retryable: false }))).toBe("error");
    expect(lifecycle.active).toBe(false);
  });

  it("a not_ready error outside a reconnect ends the call", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(inSession("live.error", { reason: "not_ready", retryable: true }))).toBe("error");
  });

  it("a provider_reconnect interrupt announces a reconnect", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(inSession("live.interrupt", { generation_epoch: 1, response_id: "r", reason: "provider_reconnect", flush: true }))).toBe(
      "reconnect",
    );
    expect(lifecycle.reconnecting).toBe(true);
  });

  it("each generation epoch belongs to the first response id seen with it", () => {
    const lifecycle = readyLifecycle();
    const audio = (epoch: number, response: string) => inSession("live.audio", { generation_epoch: epoch, response_id: response });
    expect(lifecycle.receive(audio(2, "a"))).toBe("frame");
    expect(lifecycle.receive(audio(2, "b"))).toBe("ignore");
    expect(lifecycle.receive(audio(1, "z"))).toBe("ignore");
    expect(lifecycle.receive(audio(3, "c"))).toBe("frame");
  });

  it("an end frame of another session or epoch is ignored; one without header ends at any stage", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(plain({ t: "live.closed", v: 1, reason: "x", live_session_id: "other" }))).toBe("ignore");
    expect(lifecycle.receive(plain({ t: "live.closed", v: 1, reason: "x", connection_epoch: 9 }))).toBe("ignore");
    expect(lifecycle.receive(plain({ t: "live.closed", v: 1, reason: "x" }))).toBe("closed");
    const started = new LiveLifecycle();
    started.start("req1");
    expect(started.receive(plain({ t: "live.error", v: 1, reason: "x", retryable: false, live_session_id: "ls1" }))).toBe("ignore");
    expect(started.receive(plain({ t: "live.error", v: 1, reason: "x", retryable: false }))).toBe("error");
  });

  it("closing looks only at closed and error; stop needs a matching header", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.stop(inSession("live.stop", { connection_epoch: 2 }))).toBe(false);
    expect(lifecycle.stop(inSession("live.stop"))).toBe(true);
    expect(lifecycle.stop(inSession("live.stop"))).toBe(false);
    expect(lifecycle.receive(inSession("live.ack"))).toBe("ignore");
    expect(lifecycle.receive(ready({ connection_epoch: 4 }))).toBe("ignore");
    expect(lifecycle.receive(inSession("live.closed", { reason: "user" }))).toBe("closed");
    expect(lifecycle.closing).toBe(false);
  });

  it("canStart admits the same request again unless closing", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.canStart("req2")).toBe(false);
    expect(lifecycle.canStart("req1")).toBe(true);
    lifecycle.start("req1", "other");
    expect(lifecycle.header).toBeDefined();
    lifecycle.stop(inSession("live.stop"));
    expect(lifecycle.canStart("req1")).toBe(false);
    lifecycle.end();
    expect(lifecycle.canStart("req2")).toBe(true);
  });
});
