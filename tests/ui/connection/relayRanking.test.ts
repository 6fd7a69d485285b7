import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SERVER_RTT_MS, RELAY_PROBE_TIMEOUT_MS, probeRelay, rankRelays } from "../../../ui/connection/socket/relayRanking";
import type { WebSocketCloseEvent, WebSocketLike, WebSocketMessageEvent } from "../../../ui/connection/platform/webSocket";

/** A relay as the probe sees it: it opens after `openMs` and answers each text after `answerMs[i]`. */
interface Script {
  openMs?: number;
  answerMs?: number[];
  closeAfterAnswers?: number;
  errorAtMs?: number;
  refuse?: boolean;
}

class FakeSocket implements WebSocketLike {
  readyState = 0;
  bufferedAmount = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: WebSocketMessageEvent) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: WebSocketCloseEvent) => void) | null = null;
  sent: string[] = [];
  answers = 0;
  closed = false;

  constructor(
    readonly url: string,
    private readonly script: Script,
  ) {
    if (script.openMs !== undefined) setTimeout(() => this.open(), script.openMs);
    if (script.errorAtMs !== undefined) setTimeout(() => this.onerror?.({}), script.errorAtMs);
  }

  private open() {
    this.readyState = 1;
    this.onopen?.({});
  }

  send(data: string) {
    this.sent.push(data);
    const delay = this.script.answerMs?.[this.sent.length - 1];
    if (delay === undefined) return;
    setTimeout(() => {
      this.answers += 1;
      const closing = this.script.closeAfterAnswers === this.answers;
      this.onmessage?.({ data: `echo ${data}` });
      if (closing) this.onclose?.({ code: 1000, reason: "" });
    }, delay);
  }

  close() {
    this.closed = true;
    this.readyState = 3;
    // A real client reports its own close; the probe must have detached by then.
    this.onclose?.({ code: 1000, reason: "" });
  }
}

function relayNet(scripts: Record<string, Script>) {
  const sockets: FakeSocket[] = [];
  const factory = (url: string) => {
    const host = new URL(url).host;
    const script = scripts[host];
    if (!script || script.refuse) throw new Error("refused");
    const socket = new FakeSocket(url, script);
    sockets.push(socket);
    return socket;
  };
  return { factory, sockets };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("probeRelay", () => {
  it("opens the probe URL, sends the sample count and keeps the smallest of two samples", async () => {
    const { factory, sockets } = relayNet({ "a.relay": { openMs: 5, answerMs: [30, 20] } });
    const result = probeRelay("wss://a.relay/ws?room=dev-1&role=frontend", 1500, factory);
    await vi.advanceTimersByTimeAsync(100);
    await expect(result).resolves.toBe(20);
    const socket = sockets[0]!;
    expect(socket.url).toBe("wss://a.relay/ws?role=probe");
    expect(socket.sent).toEqual(["0", "1"]);
    expect(socket.closed).toBe(true);
    expect([socket.onopen, socket.onmessage, socket.onerror, socket.onclose]).toEqual([null, null, null, null]);
  });

  it("keeps one sample when the relay answers once and closes", async () => {
    const { factory } = relayNet({ "a.relay": { openMs: 0, answerMs: [42], closeAfterAnswers: 1 } });
    const result = probeRelay("wss://a.relay/", 1500, factory);
    await vi.advanceTimersByTimeAsync(50);
    await expect(result).resolves.toBe(42);
  });

  it.each<[string, Script]>([
    ["never opens", {}],
    ["opens but never answers", { openMs: 10 }],
    ["errors before answering", { openMs: 10, errorAtMs: 20 }],
    ["answers after the time limit", { openMs: 10, answerMs: [1600] }],
  ])("gives null when the relay %s", async (_name, script) => {
    const { factory, sockets } = relayNet({ "a.relay": script });
    let settled: number | null | undefined;
    void probeRelay("wss://a.relay/", 1500, factory).then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(1499);
    if (script.errorAtMs === undefined) expect(settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBeNull();
    expect(sockets[0]!.closed).toBe(true);
    expect(vi.getTimerCount()).toBeLessThanOrEqual(1);
  });

  it("gives null at once when the socket cannot be created or the URL does not parse", async () => {
    const { factory } = relayNet({ "a.relay": { refuse: true } });
    await expect(probeRelay("wss://a.relay/", 1500, factory)).resolves.toBeNull();
    await expect(probeRelay("not a url", 1500, factory)).resolves.toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("rankRelays", () => {
  it("orders the answering relays by sample plus server round trip and logs each score", async () => {
    const { factory } = relayNet({
      "slow.relay": { openMs: 0, answerMs: [80, 90] },
      "near.relay": { openMs: 0, answerMs: [20, 25] },
      "dead.relay": { openMs: 0 },
      "gone.relay": { refuse: true },
      "tie.relay": { openMs: 0, answerMs: [30, 40] },
      "zero.relay": { openMs: 0, answerMs: [60, 70] },
    });
    const lines: unknown[][] = [];
    const ranked = rankRelays(
      [
        { url: "wss://slow.relay/ws?room=dev-1", server_rtt_ms: 10 },
        { url: "wss://near.relay/ws?room=dev-1", server_rtt_ms: null },
        { url: "wss://dead.relay/ws?room=dev-1", server_rtt_ms: 1 },
        { url: "wss://gone.relay/ws", server_rtt_ms: 1 },
        { url: "wss://tie.relay/ws?room=dev-1", server_rtt_ms: 60 },
        { url: "wss://zero.relay/ws?room=dev-1", server_rtt_ms: 0 },
      ],
      factory,
      { log: (...parts) => lines.push(parts) },
    );
    await vi.advanceTimersByTimeAsync(RELAY_PROBE_TIMEOUT_MS);
    // slow 80+10=90, zero 60+0=60, tie 30+60=90, near 20+150=170: ties keep the announced order.
    await expect(ranked).resolves.toEqual([
      "wss://zero.relay/ws?room=dev-1",
      "wss://slow.relay/ws?room=dev-1",
      "wss://tie.relay/ws?room=dev-1",
      "wss://near.relay/ws?room=dev-1",
    ]);
    expect(lines).toContainEqual([
      "[Orv] relay probe",
      "wss://near.relay/ws",
      JSON.stringify({ phoneRtt: 20, server: null, total: 20 + DEFAULT_SERVER_RTT_MS }),
    ]);
    expect(lines).toContainEqual(["[Orv] relay probe", "wss://zero.relay/ws", '{"phoneRtt":60,"server":0,"total":60}']);
    expect(lines).toHaveLength(4);
  });

  it("ranks an unreachable set as an empty list within the probe time limit", async () => {
    const { factory } = relayNet({ "a.relay": { openMs: 0 }, "b.relay": {} });
    let result: string[] | undefined;
    void rankRelays(
      [
        { url: "wss://a.relay/", server_rtt_ms: null },
        { url: "wss://b.relay/", server_rtt_ms: null },
      ],
      factory,
      { log: () => {} },
    ).then((urls) => (result = urls));
    await vi.advanceTimersByTimeAsync(RELAY_PROBE_TIMEOUT_MS);
    expect(result).toEqual([]);
  });
});
