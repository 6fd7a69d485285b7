// The QR login's session, offer check and relay channel, with a manual clock and in-memory sockets.
// Offers are sealed by the test peer's phone with Node's crypto, so both sides check each other.
import { describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../../ui/connection/protocol/base64";
import { x25519GetPublicKey } from "../../../ui/connection/crypto/crypto";
import { PAIRING_ERRORS } from "../../../ui/connection/pairing/pairingInput";
import {
  DesktopQrLoginClient,
  QR_LOGIN_ERRORS as E,
  assertQrLoginSession,
  decryptQrLoginPayload,
  generateQrLoginSession,
  type QrLoginSession,
} from "../../../ui/connection/pairing/qrLogin";
import { DEFAULT_RELAY_URLS } from "../../../ui/connection/pairing/relayPresets";
import { WS_CLOSED } from "../../../ui/connection/platform/webSocket";
import { phoneOffer, readDeskLogin, type PhoneBehaviour } from "../../peer/phone";
import { FakeClock, FakeNetwork, flush, type FakeWebSocket } from "./fakeTransport";

const RELAY = "wss://relay.example/ws";
const AGENT = { ticket: "abcd-2345", relay: RELAY, spk: base64UrlEncode(new Uint8Array(32).fill(9)), agentName: "Дом" };

function session(clock: FakeClock, options: Parameters<typeof generateQrLoginSession>[0] = {}): QrLoginSession {
  return generateQrLoginSession({ relayUrls: [RELAY], ...options }, { clock });
}

function offerFor(s: QrLoginSession, agents: unknown[] = [AGENT], behaviour: Partial<PhoneBehaviour> = {}) {
  return phoneOffer(readDeskLogin(s.uri), agents, behaviour);
}

function failure(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
}

describe("generateQrLoginSession", () => {
  it("makes a desk- room of 27 characters and a URI with v, room, pk, relay, exp and name in this order", () => {
    const clock = new FakeClock();
    const s = session(clock, { deviceName: "Windows · Orv Desktop", platform: "desktop" });
    expect(s.room).toMatch(/^desk-[A-Za-z0-9_-]{27}$/);
    expect(s.room).toBe(`desk-${s.token}`);
    expect(s.exp).toBe(clock.now() + 120_000);
    expect(s.ephemeralPublicKey).toHaveLength(43);
    expect(s.uri).toBe(
      `orv://desk-login?v=1&room=${s.room}&pk=${s.ephemeralPublicKey}&relay=wss%3A%2F%2Frelay.example%2Fws&exp=${s.exp}` + "&name=Windows+%C2%B7+Orv+Desktop",
    );
    expect(s).toMatchObject({ relayUrls: [RELAY], deviceName: "Windows · Orv Desktop", platform: "desktop" });
  });

  it("derives the public key from the private key and keeps the private key out of serialised and listed fields", () => {
    const s = generateQrLoginSession();
    const privateKey = Buffer.from(s.ephemeralPrivateKey, "base64url");
    expect(base64UrlEncode(x25519GetPublicKey(privateKey))).toBe(s.ephemeralPublicKey);
    expect(JSON.stringify(s)).not.toContain(s.ephemeralPrivateKey);
    expect(Object.keys(s)).not.toContain("ephemeralPrivateKey");
    expect(s.uri).not.toContain(s.ephemeralPrivateKey);
    expect(s).toMatchObject({ relayUrls: [...DEFAULT_RELAY_URLS], deviceName: "ПК" });
    expect(s.uri).toContain(`relay=${encodeURIComponent(DEFAULT_RELAY_URLS[0] as string)}&`);
  });

  it.each<[string, Parameters<typeof generateQrLoginSession>[0], string]>([
    ["no lifetime", { ttlMs: 0 }, E.expired],
    ["a negative lifetime", { ttlMs: -1 }, E.expired],
    ["a fractional lifetime", { ttlMs: 1.5 }, E.expired],
    ["an empty relay list", { relayUrls: [] }, PAIRING_ERRORS.noServer],
    ["a relay that is not ws or wss", { relayUrls: [RELAY, "https://relay.example/ws"] }, PAIRING_ERRORS.badUrl],
  ])("fails with %s", (_name, options, message) => {
    expect(failure(() => generateQrLoginSession(options))).toBe(message);
  });

  it("checks a session's room and expiry", () => {
    const now = 1_000_000;
    const checks: [object, string][] = [
      [{ room: "desk-short", exp: now + 1 }, E.badRoom],
      [{ room: `desk-${"a".repeat(33)}`, exp: now + 1 }, E.badRoom],
      [{ room: `pair-${"a".repeat(27)}`, exp: now + 1 }, E.badRoom],
      [{ room: `desk-${"a".repeat(22)}`, exp: now }, E.expired],
      [{ room: `desk-${"a".repeat(32)}`, exp: 2 ** 53 }, E.expired],
      [{ room: `desk-${"a".repeat(32)}`, exp: 2 ** 53 - 1 }, "no failure"],
    ];
    for (const [candidate, message] of checks) expect(failure(() => assertQrLoginSession(candidate, now))).toBe(message);
  });
});

describe("decryptQrLoginPayload", () => {
  it("opens an offer sealed by the phone with Node's crypto", () => {
    const clock = new FakeClock();
    const s = session(clock);
    const second = { ticket: "WXYZ2345", server: "ws://10.0.0.2:8790" };
    expect(decryptQrLoginPayload(s, offerFor(s, [AGENT, second]), clock.now())).toEqual({
      v: 1,
      agents: [
        { ticket: "ABCD2345", server: RELAY, room: "pair-ABCD2345", relay: RELAY, relayUrls: [RELAY], spk: AGENT.spk, agentName: "Дом" },
        { ticket: "WXYZ2345", server: "ws://10.0.0.2:8790", directUrl: "ws://10.0.0.2:8790", relayUrls: [] },
      ],
    });
  });

  it("reports every inner failure as the one message", () => {
    const clock = new FakeClock();
    const s = session(clock);
    const good = offerFor(s);
    const sealed = Buffer.from(good.c, "base64url");
    sealed[0] = (sealed[0] as number) ^ 1;
    const agents = (count: number) => Array.from({ length: count }, () => AGENT);
    const cases: [string, unknown, string][] = [
      ["not an object", "qr_login_offer", E.unknownFrame],
      ["another frame type", { ...good, t: "qr_login_ack" }, E.unknownFrame],
      ["frame v 2", offerFor(s, [AGENT], { frameVersion: 2 }), E.unknownFrame],
      ["frame v as text", { ...good, v: "1" }, E.unknownFrame],
      ["payload v 2", offerFor(s, [AGENT], { payloadVersion: 2 }), E.unverified],
      ["sealed for another room", offerFor(s, [AGENT], { sealFor: "otherRoom" }), E.unverified],
      ["sealed for another key", offerFor(s, [AGENT], { sealFor: "otherKey" }), E.unverified],
      ["no agents", offerFor(s, []), E.unverified],
      ["65 agents", offerFor(s, agents(65)), E.unverified],
      ["an agent that does not parse", offerFor(s, [AGENT, { ticket: "ABCD2345" }]), E.unverified],
      ["an agent that is not an object", offerFor(s, [AGENT, "ABCD2345"]), E.unverified],
      ["a flipped ciphertext bit", { ...good, c: sealed.toString("base64url") }, E.unverified],
      ["a short nonce", { ...good, n: good.n.slice(0, 14) }, E.unverified],
      ["a small-order phone key", { ...good, phone_pk: base64UrlEncode(new Uint8Array(32)) }, E.unverified],
      ["a phone key that is no text", { ...good, phone_pk: 5 }, E.unverified],
    ];
    for (const [name, frame, message] of cases) expect([name, failure(() => decryptQrLoginPayload(s, frame, clock.now()))]).toEqual([name, message]);
    expect(decryptQrLoginPayload(s, offerFor(s, agents(64)), clock.now()).agents).toHaveLength(64);
  });

  it("refuses any offer once the session has expired", () => {
    const clock = new FakeClock();
    const s = session(clock, { ttlMs: 1000 });
    expect(failure(() => decryptQrLoginPayload(s, offerFor(s), s.exp))).toBe(E.expired);
  });
});

describe("DesktopQrLoginClient", () => {
  function start(options: Parameters<typeof generateQrLoginSession>[0] = {}) {
    const clock = new FakeClock();
    const network = new FakeNetwork();
    const s = session(clock, options);
    const settled: { value?: unknown; error?: string } = {};
    const done = DesktopQrLoginClient(s, network.factory, clock).then(
      (value) => (settled.value = value),
      (error: Error) => (settled.error = error.message),
    );
    return { clock, network, s, settled, done, socket: network.last };
  }

  function detachedAndClosed(socket: FakeWebSocket): void {
    expect([socket.onopen, socket.onmessage, socket.onerror, socket.onclose]).toEqual([null, null, null, null]);
    expect(socket.closedWith !== null || socket.readyState === WS_CLOSED).toBe(true);
  }

  it("joins the first relay as frontend in the session's room, other parameters kept", () => {
    const { socket, s } = start({ relayUrls: ["wss://r.example/ws?room=x&k=1&role=probe&room=y", RELAY] });
    expect(socket.url).toBe(`wss://r.example/ws?room=${s.room}&k=1&role=frontend`);
    const plain = start({ relayUrls: [RELAY] });
    expect(plain.socket.url).toBe(`${RELAY}?role=frontend&room=${plain.s.room}`);
  });

  it("answers an accepted offer with exactly one acknowledgement, then closes", async () => {
    const { socket, s, settled, done } = start();
    socket.open();
    socket.receive(offerFor(s, [AGENT, AGENT, AGENT]));
    await done;
    expect(socket.sent).toEqual(['{"t":"qr_login_ack","status":"ok","accepted":3}']);
    expect(settled.value).toHaveLength(3);
    detachedAndClosed(socket);
  });

  it.each<[string, (socket: FakeWebSocket, s: QrLoginSession, clock: FakeClock) => void, string]>([
    ["a binary first message", (socket) => socket.onmessage?.({ data: new ArrayBuffer(8) }), E.badFrame],
    ["a first message of 140001 characters", (socket, s) => socket.receive(JSON.stringify(offerFor(s)).padEnd(140_001)), E.badFrame],
    ["a first message that is not JSON", (socket) => socket.receive("{"), E.notAccepted],
    ["an offer that does not open", (socket, s) => socket.receive(offerFor(s, [AGENT], { sealFor: "otherKey" })), E.notAccepted],
    ["another frame first", (socket) => socket.receive({ t: "hello" }), E.notAccepted],
    [
      "a failing send",
      (socket, s) => {
        socket.readyState = 0;
        socket.receive(offerFor(s));
      },
      E.notAccepted,
    ],
    ["an error of the socket", (socket) => socket.onerror?.({}), E.relayLost],
    ["a close of the socket", (socket) => socket.finishClose(1006), E.relayLost],
    ["the timer", (_socket, s, clock) => clock.advance(s.exp - clock.now()), E.expired],
  ])("fails on %s, sends nothing and closes", async (_name, act, message) => {
    const { socket, s, clock, settled, done } = start({ ttlMs: 5000 });
    socket.open();
    act(socket, s, clock);
    await done;
    expect(settled.error).toBe(message);
    expect(socket.sent).toEqual([]);
    detachedAndClosed(socket);
  });

  it("settles once: the timer before expiry does nothing, a late message is ignored", async () => {
    const { socket, s, clock, settled, done } = start({ ttlMs: 5000 });
    socket.open();
    clock.advance(4999);
    await flush();
    expect(settled).toEqual({});
    socket.receive(offerFor(s));
    const handler = socket.onmessage;
    await done;
    expect(handler).toBeNull();
    clock.advance(10_000);
    expect(settled.value).toHaveLength(1);
  });

  it("caps the timer at the platform's largest delay", async () => {
    const { socket, clock, settled, done } = start({ ttlMs: 10 * 2_147_483_647 });
    socket.open();
    clock.advance(2_147_483_646);
    await flush();
    expect(settled).toEqual({});
    clock.advance(1);
    await done;
    expect(settled.error).toBe(E.expired);
  });

  it("opens one channel per session, also after a failure or a refused open", async () => {
    const first = start();
    first.socket.finishClose(1006);
    await first.done;
    await expect(DesktopQrLoginClient(first.s, first.network.factory, first.clock)).rejects.toThrow(E.used);
    expect(first.network.sockets).toHaveLength(1);

    const network = new FakeNetwork();
    network.refuse = new Error("refused");
    const clock = new FakeClock();
    const s = session(clock);
    await expect(DesktopQrLoginClient(s, network.factory, clock)).rejects.toThrow(E.relayLost);
    await expect(DesktopQrLoginClient(s, network.factory, clock)).rejects.toThrow(E.used);
  });

  it("refuses an expired session without opening a socket", async () => {
    const clock = new FakeClock();
    const network = new FakeNetwork();
    const s = session(clock, { ttlMs: 10 });
    clock.advance(10);
    await expect(DesktopQrLoginClient(s, network.factory, clock)).rejects.toThrow(E.expired);
    expect(network.sockets).toEqual([]);
  });
});
