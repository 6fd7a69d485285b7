// The pairing inputs through their public functions: what each input resolves to, every failure's
// message, and which one is reported when several checks fail at once.
import { describe, expect, it, vi } from "vitest";
import {
  LOCAL_AGENT_URL,
  PAIRING_ERRORS as E,
  parseDesktopPairingInput,
  parseTransferCode,
  resolveLocalhostPairing,
  type IssuedLocalTicket,
  type PairingTarget,
} from "../../../ui/connection/pairing/pairingInput";
import { DEFAULT_RELAY_URLS, RELAY_PRESETS, WEB_PAIRING_ADDRESS } from "../../../ui/connection/pairing/relayPresets";

const SPK = "A".repeat(42) + "E"; // 32 bytes, canonical
const SPK_31 = "A".repeat(41) + "E"; // 31 bytes
const RELAY = "wss://relay.example/ws";
const LAN = "ws://192.168.1.20:8790";
const q = encodeURIComponent;

function outcome(run: () => PairingTarget): PairingTarget | string {
  try {
    return run();
  } catch (error) {
    return (error as Error).message;
  }
}

describe("default relays", () => {
  it("are the presets' URLs, the regional relay first, all of them wss with path /ws", () => {
    expect(DEFAULT_RELAY_URLS).toEqual(RELAY_PRESETS.map((preset) => preset.url));
    expect(RELAY_PRESETS.map((preset) => preset.id)).toEqual(["ru", "se"]);
    for (const url of DEFAULT_RELAY_URLS) expect(new URL(url)).toMatchObject({ protocol: "wss:", pathname: "/ws" });
  });
});

describe("parseDesktopPairingInput", () => {
  const relayCode = (ticket: string): PairingTarget => ({
    ticket,
    server: DEFAULT_RELAY_URLS[0] as string,
    room: `pair-${ticket}`,
    relay: DEFAULT_RELAY_URLS[0] as string,
    relayUrls: [...DEFAULT_RELAY_URLS],
  });
  const direct = (ticket: string, server: string): PairingTarget => ({ ticket, server, directUrl: server, relayUrls: [] });

  const cases: [string, string, PairingTarget | string][] = [
    // transfer codes
    ["halves with a space", "abcd 2345", relayCode("ABCD2345")],
    ["halves with a dash, mixed case", "AbCd-2345", relayCode("ABCD2345")],
    ["spaces and dashes anywhere", "  a-b c\td2-345 ", relayCode("ABCD2345")],
    ["look-alike O", "ABCO2345", E.badTicket],
    ["look-alike I", "ABCI2345", E.badTicket],
    ["look-alike L", "abcl2345", E.badTicket],
    ["look-alike 0", "ABC02345", E.badTicket],
    ["look-alike 1", "ABC12345", E.badTicket],
    ["nine characters", "ABCD23456", E.badTicket],
    ["en dash between the halves", "ABCD\u20132345", E.badTicket],
    ["empty", "   ", E.badTicket],
    // links
    [
      "pair link on a relay, lower-case ticket",
      `orv://pair?ticket=abcd2345&relay=${q(RELAY)}`,
      { ticket: "ABCD2345", server: RELAY, room: "pair-ABCD2345", relay: RELAY, relayUrls: [RELAY] },
    ],
    ["connect link to a LAN server is direct", `orv://connect?ticket=ABCD2345&server=${q(LAN)}`, direct("ABCD2345", LAN)],
    ["web pairing address", `${WEB_PAIRING_ADDRESS}?ticket=ABCD2345&server=${q(LAN)}`, direct("ABCD2345", LAN)],
    ["words around the link", `открой orv://connect?ticket=ABCD2345&server=${q(LAN)} и всё`, direct("ABCD2345", LAN)],
    ["the first of two links", `orv://pair?ticket=ABCD2345&server=${q(LAN)} orv://pair?ticket=WXYZ2345`, direct("ABCD2345", LAN)],
    ["capital scheme is not a link", `ORV://connect?ticket=ABCD2345&server=${q(LAN)}`, E.badTicket],
    ["web address on another path is not a link", `https://orv.app/pair?ticket=ABCD2345&server=${q(LAN)}`, E.badTicket],
    ["unknown parameter ignored", `orv://connect?x=1&ticket=ABCD2345&server=${q(LAN)}`, direct("ABCD2345", LAN)],
    ["ticket given twice", `orv://connect?ticket=ABCD2345&server=${q(LAN)}&ticket=ABCD2345`, E.repeatedParam],
    ["unknown parameter given twice", `orv://connect?x=1&x=2&ticket=ABCD2345&server=${q(LAN)}`, E.repeatedParam],
    ["form decoding: + is a space in the ticket", `orv://connect?ticket=ABCD+2345&server=${q(LAN)}`, direct("ABCD2345", LAN)],
    ["room repeating the ticket in lower case", `orv://connect?ticket=abcd2345&room=pair-abcd2345&server=${q(RELAY)}`, E.roomMismatch],
    [
      "server with a room counts as the relay",
      `orv://connect?ticket=ABCD2345&room=pair-ABCD2345&server=${q(RELAY)}`,
      { ticket: "ABCD2345", server: RELAY, room: "pair-ABCD2345", relay: RELAY, relayUrls: [RELAY] },
    ],
    [
      "relay and direct URL, spk and name",
      `orv://pair?ticket=ABCD2345&relay=${q(RELAY)}&directUrl=${q(LAN)}&spk=${SPK}&agentName=${q("Дом")}`,
      { ticket: "ABCD2345", server: RELAY, room: "pair-ABCD2345", relay: RELAY, directUrl: LAN, relayUrls: [RELAY], spk: SPK, agentName: "Дом" },
    ],
    ["no server at all", "orv://connect?ticket=ABCD2345", E.noServer],
    ["empty server counts as given", "orv://connect?ticket=ABCD2345&server=&relay=wss%3A%2F%2Fr%2Fws", E.badUrl],
    ["server with a fragment", `orv://connect?ticket=ABCD2345&server=${q("ws://10.0.0.2:8790/#x")}`, E.badUrl],
    ["server with a user name", `orv://connect?ticket=ABCD2345&server=${q("ws://me@10.0.0.2:8790")}`, E.userInfo],
    ["server with a password", `orv://connect?ticket=ABCD2345&server=${q("ws://:pw@10.0.0.2:8790")}`, E.userInfo],
    ["https server", `orv://connect?ticket=ABCD2345&server=${q("https://10.0.0.2")}`, E.badUrl],
    ["relative server", `orv://connect?ticket=ABCD2345&server=${q("/ws")}`, E.badUrl],
    ["spk of 31 bytes", `orv://connect?ticket=ABCD2345&server=${q(LAN)}&spk=${SPK_31}`, E.badLength],
    ["spk with stray bits", `orv://connect?ticket=ABCD2345&server=${q(LAN)}&spk=${"A".repeat(42)}F`, E.badLength],
    ["spk with a padding sign", `orv://connect?ticket=ABCD2345&server=${q(LAN)}&spk=${q(SPK + "=")}`, E.badBase64],
    ["empty spk", `orv://connect?ticket=ABCD2345&server=${q(LAN)}&spk=`, E.badBase64],
    // JSON tickets
    ["JSON wrapping a link", JSON.stringify({ link: `orv://connect?ticket=ABCD2345&server=${LAN}` }), direct("ABCD2345", LAN)],
    ["JSON wrapping a code", JSON.stringify({ link: "abcd-2345", server: LAN }), relayCode("ABCD2345")],
    ["JSON wrapping JSON", JSON.stringify({ link: JSON.stringify({ ticket: "ABCD2345", server: LAN }) }), direct("ABCD2345", LAN)],
    ["JSON ticket", JSON.stringify({ ticket: "abcd-2345", server: LAN, spk: SPK, agentName: 7 }), { ...direct("ABCD2345", LAN), spk: SPK }],
    ["JSON spk null", JSON.stringify({ ticket: "ABCD2345", server: LAN, spk: null }), E.badBase64],
    ["JSON spk of 31 bytes", JSON.stringify({ ticket: "ABCD2345", server: LAN, spk: SPK_31 }), E.badLength],
    ["JSON server not a text", JSON.stringify({ ticket: "ABCD2345", server: 8790 }), E.noServer],
    [
      "JSON null server falls to the relay",
      JSON.stringify({ ticket: "ABCD2345", server: null, relay: RELAY }),
      { ticket: "ABCD2345", server: RELAY, room: "pair-ABCD2345", relay: RELAY, relayUrls: [RELAY] },
    ],
    ["JSON room that is not a text", JSON.stringify({ ticket: "ABCD2345", server: RELAY, room: 1 }), E.roomMismatch],
    ["text beginning with { that is not JSON", "{ticket: ABCD2345}", E.badJson],
    ["JSON without a ticket", "{}", E.badTicket],
  ];

  it.each(cases)("%s", (_name, input, expected) => {
    const result = outcome(() => parseDesktopPairingInput(input));
    expect(result).toEqual(expected);
    if (typeof expected !== "string") expect(Object.keys(result)).toEqual(Object.keys(expected));
  });

  it("reads a bare code with the caller's relays", () => {
    expect(parseDesktopPairingInput("ABCD 2345", { defaultRelayUrls: [RELAY] })).toEqual({
      ticket: "ABCD2345",
      server: RELAY,
      room: "pair-ABCD2345",
      relay: RELAY,
      relayUrls: [RELAY],
    });
  });

  it("returns an accepted server character for character, never the parser's normalised form", () => {
    const written = ["WSS://Relay.EXAMPLE:443/a/../ws?x=%7e", "ws://[0:0::1]:08790", "wss://relay.example:443/ws"];
    for (const server of written) {
      expect(new URL(server).toString()).not.toBe(server);
      expect(parseDesktopPairingInput(JSON.stringify({ ticket: "ABCD2345", server })).server).toBe(server);
      expect(parseDesktopPairingInput(`orv://connect?ticket=ABCD2345&server=${q(server)}`).server).toBe(server);
      expect(parseTransferCode("ABCD2345", [server]).server).toBe(server);
    }
  });

  it("reports the first failing check when several fail", () => {
    const first: [string, string][] = [
      [JSON.stringify({ ticket: "ABC", server: "http://x", room: "pair-x", spk: null }), E.badTicket],
      [JSON.stringify({ ticket: "ABCD2345", room: "pair-x", spk: null }), E.noServer],
      [JSON.stringify({ ticket: "ABCD2345", server: "http://x", room: "pair-x", spk: null }), E.badUrl],
      [JSON.stringify({ ticket: "ABCD2345", server: RELAY, room: "pair-x", relay: "http://x", spk: null }), E.roomMismatch],
      [JSON.stringify({ ticket: "ABCD2345", server: LAN, relay: "http://x", spk: null }), E.badUrl],
      [JSON.stringify({ ticket: "ABCD2345", server: LAN, directUrl: "ftp://x", spk: null }), E.badUrl],
      [JSON.stringify({ ticket: "ABCD2345", server: LAN, spk: null }), E.badBase64],
      ["orv://connect?ticket=ABC&ticket=ABD", E.repeatedParam],
    ];
    for (const [input, message] of first) expect(outcome(() => parseDesktopPairingInput(input))).toBe(message);
  });
});

describe("parseTransferCode", () => {
  it.each<[string, string[] | undefined, PairingTarget | string]>([
    [
      "default relays",
      undefined,
      {
        ticket: "ABCD2345",
        server: DEFAULT_RELAY_URLS[0] as string,
        room: "pair-ABCD2345",
        relay: DEFAULT_RELAY_URLS[0] as string,
        relayUrls: [...DEFAULT_RELAY_URLS],
      },
    ],
    ["empty relay list", [], E.noServer],
    ["relay that is not ws or wss", ["https://relay.example/ws"], E.badUrl],
    ["every relay is checked", [RELAY, "http://relay.example/ws"], E.badUrl],
    ["a bad code is reported before the relays", [], E.badTicket],
  ])("%s", (name, relays, expected) => {
    const code = name.startsWith("a bad code") ? "ABCD234" : "abcd-2345";
    expect(outcome(() => parseTransferCode(code, relays))).toEqual(expected);
  });
});

describe("resolveLocalhostPairing", () => {
  const local = (ticket: string, spk?: string): PairingTarget => ({
    ticket,
    server: LOCAL_AGENT_URL,
    directUrl: LOCAL_AGENT_URL,
    relayUrls: [],
    ...(spk && { spk }),
  });

  async function resolve(detection: object, answer: IssuedLocalTicket | Error) {
    const issueTicket = vi.fn(async (_directOnly: boolean) => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const result = await resolveLocalhostPairing(detection, issueTicket).then(
      (target) => target,
      (error: Error) => error.message,
    );
    return { result, calls: issueTicket.mock.calls };
  }

  it.each<[string, object, IssuedLocalTicket | Error, PairingTarget | string]>([
    ["unreachable", { reachable: false }, { ticket: "ABCD2345" }, E.localUnreachable],
    ["nothing reported", {}, { ticket: "ABCD2345" }, E.localUnreachable],
    ["the first reported flag decides", { reachable: null, portReachable: false, port_reachable: true }, { ticket: "ABCD2345" }, E.localUnreachable],
    ["port_reachable alone", { port_reachable: 1 }, { ticket: "abcd-2345", spk: SPK }, local("ABCD2345", SPK)],
    [
      "a link naming another server and a relay",
      { reachable: true },
      { ticket: "ABCD2345", link: `orv://pair?ticket=ABCD2345&relay=${q(RELAY)}&directUrl=${q(LAN)}&spk=${SPK}&agentName=X` },
      local("ABCD2345", SPK),
    ],
    ["an answer's own server is not kept", { reachable: true }, { ticket: "ABCD2345", server: LAN }, local("ABCD2345")],
    ["a mismatched ticket", { reachable: true }, { ticket: "ABCD2345", link: `orv://connect?ticket=WXYZ2345&server=${q(LAN)}` }, E.localTicketMismatch],
    ["an invalid ticket beside a valid link", { reachable: true }, { ticket: "ABC", link: `orv://connect?ticket=WXYZ2345&server=${q(LAN)}` }, E.badTicket],
    ["a failing ticket request", { reachable: true }, new Error("host_failed"), "host_failed"],
  ])("%s", async (_name, detection, answer, expected) => {
    const { result, calls } = await resolve(detection, answer);
    expect(result).toEqual(expected);
    if (typeof expected !== "string") expect(Object.keys(result)).toEqual(Object.keys(expected));
    expect(calls).toEqual(expected === E.localUnreachable ? [] : [[true]]);
  });
});
