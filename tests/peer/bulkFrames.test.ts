// Large frames sealed and opened by the engine's AES-GCM beside small ones sealed at once, and bursts
// of small frames opened (and their acks sealed) by the engine side by side: under a slow engine
// whose later calls finish first, frames still leave and arrive in the order they were made, and the
// fake agent (Node's own AES-GCM) opens every one of them; a failed open changes nothing.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ENGINE_GCM_MIN_BYTES, platformAesGcm, type EngineAesGcm } from "../../ui/connection/crypto/crypto";
import { FrameDecryptor, FrameEncryptor } from "../../ui/connection/crypto/envelope";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import { BURST_FRAMES, BURST_WINDOW_MS, SocketLink } from "../../ui/connection/socket/socketLink";
import { WS_OPEN } from "../../ui/connection/platform/webSocket";
import { FakeAgent, type AgentSession } from "./agent";
import { PeerOpener, PeerSealer, b64url, b64urlDecode } from "./crypto";
import { connectDirect, shutDown, until } from "./harness";

/** The engine's AES-GCM with each call held back, the later calls less: they finish first. */
function slowEngine(): EngineAesGcm & { calls: number; decrypts: number } {
  const subtle = platformAesGcm()!;
  const held = <T>(work: () => Promise<T>): Promise<T> => {
    const delayMs = 30 - (engine.calls++ % 6) * 5;
    return new Promise<T>((resolve, reject) =>
      setTimeout(() => {
        work().then(resolve, reject);
      }, delayMs),
    );
  };
  const engine = {
    calls: 0,
    decrypts: 0,
    importKey: (...args: Parameters<EngineAesGcm["importKey"]>) => held(() => subtle.importKey(...args)),
    encrypt: (...args: Parameters<EngineAesGcm["encrypt"]>) => held(() => subtle.encrypt(...args)),
    decrypt: (...args: Parameters<EngineAesGcm["decrypt"]>) => {
      engine.decrypts += 1;
      return held(() => subtle.decrypt(...args));
    },
  };
  return engine;
}

/** Text lengths around the engine's threshold, small and bulk interleaved. */
const SIZES = [10, 300_000, 5, ENGINE_GCM_MIN_BYTES - 64, ENGINE_GCM_MIN_BYTES + 64, 1, 70_000, 2_000, 262_144, 0, 9_000, 3];

describe("frames of every size in the order made, through a slow engine", () => {
  let agent: FakeAgent;
  let socket: OrvSocket;
  let session: AgentSession;
  let engine: ReturnType<typeof slowEngine>;

  beforeEach(async () => {
    agent = new FakeAgent({ features: ["history"] });
    engine = slowEngine();
    ({ socket, session } = await connectDirect(agent, { aesGcm: engine }));
  });

  afterEach(async () => {
    shutDown(socket);
    await agent.stop();
  });

  it("the agent opens every frame the desktop sends, in the order sent", async () => {
    SIZES.forEach((size, index) => socket.send({ t: "msg", id: `m${index}`, text: "x".repeat(size) }));
    await until(() => session.framesOf("msg").length === SIZES.length, 20_000);
    expect(session.violations).toEqual([]);
    expect(session.framesOf("msg").map((frame) => frame.id)).toEqual(SIZES.map((_, index) => `m${index}`));
    expect(session.framesOf("msg").map((frame) => String(frame.text).length)).toEqual(SIZES);
    expect(session.received.filter((entry) => entry.frame.t === "msg").every((entry) => entry.sealed)).toBe(true);
    expect(engine.calls).toBeGreaterThan(1);
  });

  it("the agent reads back every long text, whether it is copied directly or needs escaping", async () => {
    const long = (unit: string) => unit.repeat(Math.ceil(20_000 / unit.length));
    const texts = [long("QUJD+/=="), long('say "hi"\\'), long("line\n\t"), long("héllo"), long("😀 "), long("x") + "\u0000", long("~\u007f")];
    texts.forEach((text, index) => socket.send({ t: "msg", id: `t${index}`, text }));
    await until(() => session.framesOf("msg").length === texts.length, 20_000);
    expect(session.violations).toEqual([]);
    expect(session.framesOf("msg").map((frame) => frame.text)).toEqual(texts);
  });

  it("the desktop hears every frame the agent sends, in the order sent", async () => {
    const heard: string[] = [];
    socket.subscribe((event) => {
      if (event.type === "progress") heard.push(String(event.frame.id));
    });
    SIZES.forEach((size, index) => session.send({ t: "progress", id: `p${index}`, text: "y".repeat(size) }));
    await until(() => heard.length === SIZES.length, 20_000);
    expect(heard).toEqual(SIZES.map((_, index) => `p${index}`));
    expect(socket.getState()).toBe("connected");
  });

  it("a burst of small messages: each heard in order and acked sealed, counters rising", async () => {
    const COUNT = 5 * BURST_FRAMES;
    const heard: string[] = [];
    socket.subscribe((event) => {
      if (event.type === "message") heard.push(String(event.frame.id));
    });
    const callsBefore = engine.calls;
    const decryptsBefore = engine.decrypts;
    const ids = Array.from({ length: COUNT }, (_, index) => `b${index}`);
    for (const [index, id] of ids.entries()) session.send({ t: "msg", id, role: "assistant", text: index % 7 === 0 ? "z".repeat(5000) : `short ${index}` });
    await until(() => session.framesOf("ack").length === COUNT, 20_000);
    expect(heard).toEqual(ids);
    expect(session.framesOf("ack").map((frame) => frame.id)).toEqual(ids);
    expect(session.received.filter((entry) => entry.frame.t === "ack").every((entry) => entry.sealed)).toBe(true);
    expect(session.violations).toEqual([]);
    // the small frames of the burst and their acks went through the engine too
    expect(engine.calls - callsBefore).toBeGreaterThan(COUNT);
    // most small frames of the burst were opened by the engine, ahead of their turns
    expect(engine.decrypts - decryptsBefore).toBeGreaterThan(COUNT / 2);
    expect(socket.getState()).toBe("connected");
  });
});

describe("a failed open in the engine", () => {
  const DEVICE = "dev-bulk";
  const key = new Uint8Array(32).fill(7);
  const bulk = { t: "progress", id: "big", text: "z".repeat(100_000) };
  const corrupt = (envelope: { t: "e"; n: string; c: string }) => {
    const sealed = b64urlDecode(envelope.c);
    sealed[sealed.length - 1] = sealed[sealed.length - 1]! ^ 1;
    return { ...envelope, c: b64url(sealed) };
  };

  it("changes nothing: the same counter then opens, and the one before it stays refused", async () => {
    const sealer = new PeerSealer(key, DEVICE, "s2c");
    const decryptor = new FrameDecryptor(key, DEVICE, "s2c", slowEngine());
    expect(await decryptor.open(sealer.sealAt({ t: "typing", on: true }, 0n))).toEqual({ t: "typing", on: true });
    const next = sealer.sealAt(bulk, 1n);
    await expect(Promise.resolve().then(() => decryptor.open(corrupt(next)))).rejects.toThrow("AES-GCM authentication failed");
    expect(await decryptor.open(next)).toEqual(bulk);
    await expect(Promise.resolve().then(() => decryptor.open(sealer.sealAt(bulk, 1n)))).rejects.toThrow("Replayed or rolled-back E2E counter");
  });

  it("an open overtaken by a later counter commits nothing", async () => {
    const sealer = new PeerSealer(key, DEVICE, "s2c");
    const decryptor = new FrameDecryptor(key, DEVICE, "s2c", slowEngine());
    expect(decryptor.open(sealer.sealAt({ t: "typing", on: true }, 0n))).toEqual({ t: "typing", on: true });
    const overtaken = decryptor.open(sealer.sealAt(bulk, 1n));
    expect(decryptor.open(sealer.sealAt({ t: "typing", on: false }, 3n))).toEqual({ t: "typing", on: false });
    await expect(Promise.resolve(overtaken)).rejects.toThrow("Replayed or rolled-back E2E counter");
    expect(decryptor.open(sealer.sealAt({ t: "typing", on: true }, 4n))).toEqual({ t: "typing", on: true });
  });
});

describe("a burst of small frames opened ahead of their turn", () => {
  const DEVICE = "dev-burst";
  const key = new Uint8Array(32).fill(5);
  const typing = (index: number) => ({ t: "typing", on: index % 2 === 0 });
  const corrupt = (envelope: { t: "e"; n: string; c: string }) => {
    const sealed = b64urlDecode(envelope.c);
    sealed[0] = sealed[0]! ^ 1;
    return { ...envelope, c: b64url(sealed) };
  };

  it("commits in arrival order however the engine finishes; a replay or a forged frame in the burst changes nothing", async () => {
    const sealer = new PeerSealer(key, DEVICE, "s2c");
    const engine = slowEngine();
    const decryptor = new FrameDecryptor(key, DEVICE, "s2c", engine);
    expect(decryptor.open(sealer.sealAt(typing(0), 0n))).toEqual(typing(0));
    // counters 1..8, then 5 again, a forged 9, the real 9 and 10: all started before any is opened
    const envelopes = [1n, 2n, 3n, 4n, 5n, 6n, 7n, 8n, 5n].map((counter) => sealer.sealAt(typing(Number(counter)), counter));
    envelopes.push(corrupt(sealer.sealAt(typing(9), 9n)), sealer.sealAt(typing(9), 9n), sealer.sealAt(typing(10), 10n));
    const ahead = envelopes.map((envelope) => decryptor.openAhead(envelope));
    expect(ahead.every((opening) => opening !== null)).toBe(true);
    const outcomes: unknown[] = [];
    for (const [index, envelope] of envelopes.entries()) {
      outcomes.push(
        await Promise.resolve()
          .then(() => decryptor.open(envelope, ahead[index]))
          .catch((error: Error) => error.message),
      );
    }
    expect(outcomes).toEqual([
      ...[1, 2, 3, 4, 5, 6, 7, 8].map(typing),
      "Replayed or rolled-back E2E counter",
      "AES-GCM authentication failed",
      typing(9),
      typing(10),
    ]);
    expect(engine.calls).toBeGreaterThan(envelopes.length);
  });

  it("a frame that cannot be read ahead, a large one, or one started by another key's decryptor is opened in its turn", async () => {
    const sealer = new PeerSealer(key, DEVICE, "s2c");
    const first = new FrameDecryptor(key, DEVICE, "s2c", slowEngine());
    // before counter 0 is opened, later counters do not read yet
    const envelopes = [0n, 1n, 2n].map((counter) => sealer.sealAt(typing(Number(counter)), counter));
    const ahead = envelopes.map((envelope) => first.openAhead(envelope));
    expect(ahead.map((opening) => opening !== null)).toEqual([true, false, false]);
    for (const [index, envelope] of envelopes.entries()) expect(await first.open(envelope, ahead[index])).toEqual(typing(index));
    // a large frame opens in its turn, as before
    const large = { t: "progress", id: "big", text: "z".repeat(ENGINE_GCM_MIN_BYTES) };
    const sealedLarge = sealer.sealAt(large, 3n);
    expect(first.openAhead(sealedLarge)).toBeNull();
    expect(await first.open(sealedLarge)).toEqual(large);
    // the key changed between the start and the turn: the new key's decryptor opens it itself
    const stale = new FrameDecryptor(key, DEVICE, "s2c", slowEngine()).openAhead(envelopes[0])!;
    const rekeyed = new FrameDecryptor(new Uint8Array(32).fill(6), DEVICE, "s2c", slowEngine());
    await expect(Promise.resolve().then(() => rekeyed.open(stale.envelope, stale))).rejects.toThrow("AES-GCM authentication failed");
  });

  it("no engine: nothing is opened ahead", () => {
    const decryptor = new FrameDecryptor(key, DEVICE, "s2c", null);
    expect(decryptor.openAhead(new PeerSealer(key, DEVICE, "s2c").sealAt(typing(0), 0n))).toBeNull();
  });

  it("the link calls more than the stated number of frames within the window a burst", () => {
    const link = new SocketLink();
    const arrivals = (from: number, count: number, stepMs: number) => Array.from({ length: count }, (_, k) => link.arrive(from + k * stepMs));
    expect(arrivals(1000, BURST_FRAMES, 1)).toEqual(new Array(BURST_FRAMES).fill(false));
    expect(arrivals(1000 + BURST_FRAMES, 2, 1)).toEqual([true, true]);
    expect(link.inBurst).toBe(true);
    // a new window starts quiet
    expect(link.arrive(1000 + BURST_WINDOW_MS)).toBe(false);
    expect(arrivals(5000, 3 * BURST_FRAMES, BURST_WINDOW_MS / BURST_FRAMES).some(Boolean)).toBe(false);
  });
});

describe("the link's inbound line", () => {
  it("offers each waiting text once for work ahead, only within the window behind the running step, however long the line grew", async () => {
    const WINDOW = 5;
    const link = new SocketLink<string>();
    const count = 3000;
    // the step of text k asks for up to two offers, as the socket does, and checks what it got
    const offeredAt = new Map<number, number>();
    const problems: string[] = [];
    const ran: number[] = [];
    for (let k = 0; k < count; k += 1) {
      link.queue({ text: String(k), burst: true }, async (entry) => {
        const running = Number(entry.text);
        ran.push(running);
        if (running > 0 && !offeredAt.has(running)) problems.push(`${running} ran unoffered`);
        for (let n = 0; n < 2; n += 1) {
          const next = link.offerAhead(WINDOW);
          if (next === null) break;
          const index = Number(next.text);
          if (offeredAt.has(index)) problems.push(`${index} offered twice`);
          if (index <= running || index > running + WINDOW) problems.push(`${index} offered while ${running} ran`);
          offeredAt.set(index, running);
          next.ahead = `opened ${index}`;
        }
        if (running > 0 && entry.ahead !== `opened ${running}`) problems.push(`${running} lost its ahead`);
        // a wait in the middle of the line, so that its texts pile up behind the step
        if (running === 10) await new Promise((resolve) => setTimeout(resolve, 1));
      });
    }
    await link.settled();
    expect(problems).toEqual([]);
    expect(ran).toEqual(Array.from({ length: count }, (_, k) => k));
  });
});

describe("the link's outbound line", () => {
  it("writes texts in the order given however their sealing finishes, and skips one that fails", async () => {
    const written: string[] = [];
    const socket = { readyState: WS_OPEN, bufferedAmount: 0, send: (text: string) => written.push(text) } as never;
    const link = new SocketLink();
    const failures: unknown[] = [];
    const later = (text: string, delayMs: number, fail = false) =>
      new Promise<string>((resolve, reject) => setTimeout(() => (fail ? reject(new Error(text)) : resolve(text)), delayMs));
    link.write(socket, "a", (error) => failures.push(error));
    link.write(socket, later("b", 30), (error) => failures.push(error));
    link.write(socket, "c", (error) => failures.push(error));
    link.write(socket, later("d", 5, true), (error) => failures.push(error));
    link.write(socket, later("e", 1), (error) => failures.push(error));
    expect(written).toEqual(["a"]);
    expect(link.unwritten).toBe(4);
    await link.unwrittenAtMost(0);
    expect(written).toEqual(["a", "b", "c", "e"]);
    expect(failures).toEqual([new Error("d")]);
  });

  it("keeps the counters of sealed texts rising on the wire", async () => {
    const key = new Uint8Array(32).fill(9);
    const encryptor = new FrameEncryptor(key, "dev", "c2s", new Uint8Array(4), slowEngine());
    const opener = new PeerOpener(key, "dev", "c2s");
    const written: string[] = [];
    const socket = { readyState: WS_OPEN, bufferedAmount: 0, send: (text: string) => written.push(text) } as never;
    const link = new SocketLink();
    for (const [index, size] of SIZES.entries()) {
      const sealed = encryptor.seal({ t: "msg", id: `m${index}`, text: "x".repeat(size) });
      link.write(socket, sealed instanceof Promise ? sealed.then((e) => JSON.stringify(e)) : JSON.stringify(sealed), () => undefined);
    }
    await link.unwrittenAtMost(0);
    expect(written.map((text) => opener.open(JSON.parse(text)).id)).toEqual(SIZES.map((_, index) => `m${index}`));
  });
});
