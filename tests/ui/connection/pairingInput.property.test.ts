// Any text given to the link tab or a deep link yields a target or one of the pairing messages:
// never another exception and never a hang. The default run is short; for a long run outside CI:
//   ORV_PROPERTY_RUNS=1000000 npx vitest run tests/ui/connection/pairingInput.property.test.ts
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { PAIRING_ERRORS, parseDesktopPairingInput, type PairingTarget } from "../../../ui/connection/pairing/pairingInput";
import { WEB_PAIRING_ADDRESS } from "../../../ui/connection/pairing/relayPresets";

const RUNS = Number(process.env.ORV_PROPERTY_RUNS ?? 3000);
const MESSAGES = new Set<string>(Object.values(PAIRING_ERRORS));
const TICKET_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

const anyText = fc.oneof(fc.string({ unit: "binary", maxLength: 64 }), fc.string({ unit: "grapheme", maxLength: 64 }), fc.string({ maxLength: 64 }));
const validTicket = fc.string({ unit: fc.constantFrom(...TICKET_ALPHABET, ...TICKET_ALPHABET.toLowerCase()), minLength: 8, maxLength: 8 });
const ticketish = fc.oneof(
  { arbitrary: validTicket, weight: 4 },
  { arbitrary: validTicket.map((ticket) => `${ticket.slice(0, 4)} -${ticket.slice(4)}`), weight: 1 },
  { arbitrary: fc.string({ unit: fc.constantFrom(...TICKET_ALPHABET, ..."abcxyz01IOL -\u2013 \t"), minLength: 6, maxLength: 11 }), weight: 1 },
  { arbitrary: anyText, weight: 1 },
);
const urlish = fc.oneof(
  { arbitrary: fc.constantFrom("ws://192.168.1.20:8790", "wss://relay.example/ws", "WSS://Relay.Example:443/ws?a=1"), weight: 4 },
  { arbitrary: fc.constantFrom("wss://r/ws?room=x#f", "ws://u:p@h", "ws://u@h", "http://h", "", "ws://", "wss://[::1]:1/", "/ws"), weight: 2 },
  { arbitrary: fc.webUrl({ withQueryParameters: true, withFragments: true }).map((url) => url.replace(/^https?/, "ws")), weight: 2 },
  { arbitrary: anyText, weight: 1 },
);
const spkish = fc.oneof(
  fc.uint8Array({ minLength: 30, maxLength: 34 }).map((bytes) => Buffer.from(bytes).toString("base64url")),
  fc.constantFrom("A".repeat(43), "A".repeat(42) + "E", "A".repeat(42) + "F", "A".repeat(42) + "E="),
  anyText,
);
const odd = fc.oneof(fc.constant(null), fc.integer(), fc.boolean(), fc.jsonValue({ maxDepth: 2 }));
const maybeOdd = <T>(arbitrary: fc.Arbitrary<T>) => fc.oneof({ arbitrary, weight: 6 }, { arbitrary: odd, weight: 1 });
/** Ticket fields, mostly of the right kind, the room often matching the ticket. */
const fields = fc
  .record(
    {
      ticket: maybeOdd(ticketish),
      server: maybeOdd(urlish),
      relay: maybeOdd(urlish),
      directUrl: maybeOdd(urlish),
      room: maybeOdd(fc.oneof(fc.constant("same"), fc.constant("lower"), anyText)),
      spk: maybeOdd(spkish),
      agentName: maybeOdd(anyText),
      x: anyText,
    },
    { requiredKeys: [] },
  )
  .map((record) => {
    const ticket = typeof record.ticket === "string" ? record.ticket.replace(/[\s-]/g, "") : "";
    if (record.room === "same") record.room = `pair-${ticket.toUpperCase()}`;
    if (record.room === "lower") record.room = `pair-${ticket.toLowerCase()}`;
    return Object.entries(record);
  });
const pairs = fc.oneof(
  { arbitrary: fields, weight: 5 },
  { arbitrary: fc.tuple(fields, fc.nat()).map(([list, at]) => (list.length ? [...list, list[at % list.length] as [string, unknown]] : list)), weight: 1 },
);

const link = fc
  .tuple(fc.constantFrom("orv://connect?", "orv://pair?", `${WEB_PAIRING_ADDRESS}?`, "orv://desk-login?", "ORV://pair?"), pairs, fc.nat(4))
  .map(([prefix, list, how]) => {
    const text = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value));
    const query = list.map(([name, value]) => `${name}=${how === 0 ? text(value) : encodeURIComponent(text(value))}`).join("&");
    return prefix + query;
  });
const jsonTicket = fields.map((list) => JSON.stringify(Object.fromEntries(list)));
const nested = fc.oneof(link, jsonTicket, ticketish).map((inner) => JSON.stringify({ link: inner }));
const input = fc
  .tuple(fc.oneof(anyText, ticketish, link, link, jsonTicket, jsonTicket, nested, fc.json()), anyText, anyText, fc.nat(5))
  .map(([core, before, after, how]) => (how === 0 ? `${before} ${core} ${after}` : how === 1 ? core.slice(0, core.length - 1) : core));

describe("parseDesktopPairingInput on any text", () => {
  it(`yields a target or a pairing message (${RUNS} cases)`, () => {
    fc.assert(
      fc.property(input, (text) => {
        let target: PairingTarget;
        try {
          target = parseDesktopPairingInput(text);
        } catch (error) {
          expect(error).toBeInstanceOf(Error);
          expect(MESSAGES.has((error as Error).message), (error as Error).message).toBe(true);
          return;
        }
        expect(target.ticket).toMatch(/^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{8}$/);
        expect(typeof target.server).toBe("string");
        expect(Array.isArray(target.relayUrls)).toBe(true);
      }),
      { numRuns: RUNS },
    );
  });
});
