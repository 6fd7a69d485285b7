import { describe, expect, it } from "vitest";
import {
  isAllowedLocalServerUrl,
  isRelayUrl,
  MAX_RELAY_ROUTES,
  MAX_RELAY_URL_CHARS,
  parseRelayRoutes,
  relayDeviceServer,
  relayFrontendUrl,
  relayProbeUrl,
  usableRelayRoutes,
} from "../../../ui/connection/agents/serverUrls";

describe("isAllowedLocalServerUrl", () => {
  it.each([
    ["ws://10.0.0.1:8790", true],
    ["ws://172.16.0.1", true],
    ["ws://172.31.0.1", true],
    ["ws://192.168.0.1/agent", true],
    ["ws://100.64.0.1", true],
    ["ws://100.127.0.1", true],
    ["ws://127.0.0.1:8790", true],
    ["ws://localhost:8790", true],
    ["ws://LOCALHOST", true],
    ["ws://desk.local", true],
    ["ws://[::1]:8790", true],
    ["ws://0x7f000001", true], // the standard parser writes it as 127.0.0.1
    ["wss://agent.example.com", true],
    ["wss://8.8.8.8", true],
    ["ws://172.32.0.1", false],
    ["ws://172.15.0.1", false],
    ["ws://100.128.0.1", false],
    ["ws://100.63.0.1", false],
    ["ws://11.0.0.1", false],
    ["ws://192.169.0.1", false],
    ["ws://example.com", false],
    ["ws://localhost.example.com", false],
    ["ws://[::2]", false],
    ["http://127.0.0.1", false],
    ["https://agent.example.com", false],
    ["file:///tmp/x", false],
    ["not a url", false],
    ["", false],
  ])("%s -> %s", (url, allowed) => {
    expect(isAllowedLocalServerUrl(url)).toBe(allowed);
  });
});

describe("isRelayUrl", () => {
  it.each([
    ["wss://relay.example.com/ws", true],
    ["wss://EU-RELAY.example.com/ws", true],
    ["wss://hub.example.com/ws?room=", true],
    ["wss://hub.example.com/ws?room=dev-1", true],
    ["wss://hub.example.com/relay", false],
    ["ws://192.168.1.5:8790", false],
    ["relay", false],
  ])("%s -> %s", (url, relay) => {
    expect(isRelayUrl(url)).toBe(relay);
  });
});

describe("relay URL rewriters", () => {
  it.each([
    ["a direct URL without a room stays character for character", "ws://192.168.1.5:8790/Path?x=%41", undefined, "ws://192.168.1.5:8790/Path?x=%41"],
    [
      "a relay URL gets the frontend role, its room keeps its place",
      "wss://relay.example/ws?room=dev-1&x=1",
      undefined,
      "wss://relay.example/ws?room=dev-1&x=1&role=frontend",
    ],
    [
      "a new room replaces every room and every role, role first",
      "wss://relay.example/ws?role=probe&room=a&role=agent&room=b",
      "pair-ABCD2345",
      "wss://relay.example/ws?role=frontend&room=pair-ABCD2345",
    ],
    ["a room on a direct URL makes it a relay URL", "ws://10.0.0.1/ws", "pair-X", "ws://10.0.0.1/ws?role=frontend&room=pair-X"],
    ["the query is written back form-encoded", "wss://relay.example/ws?name=a b", "pair-X", "wss://relay.example/ws?name=a+b&role=frontend&room=pair-X"],
  ])("relayFrontendUrl: %s", (_name, url, room, want) => {
    expect(relayFrontendUrl(url, room)).toBe(want);
  });

  it.each([
    [
      "the pairing room becomes the device room and the role goes",
      "wss://relay.example/ws?role=frontend&room=pair-ABCD2345",
      "wss://relay.example/ws?room=dev-d1",
    ],
    ["the first room is replaced in its place, further ones dropped", "wss://hub.example/ws?a=1&room=x&b=2&room=y", "wss://hub.example/ws?a=1&room=dev-d1&b=2"],
    ["a relay host without a room gets one", "wss://relay.example/ws", "wss://relay.example/ws?room=dev-d1"],
    ["a direct URL is returned unchanged", "ws://192.168.1.5:8790?role=frontend", "ws://192.168.1.5:8790?role=frontend"],
  ])("relayDeviceServer: %s", (_name, url, want) => {
    expect(relayDeviceServer(url, "d1")).toBe(want);
  });

  it.each([
    ["wss://relay.example/ws?room=dev-1", "wss://relay.example/ws?role=probe"],
    ["wss://relay.example/ws?x=1&role=frontend&room=dev-1&role=agent", "wss://relay.example/ws?x=1&role=probe"],
    ["ws://10.0.0.1:8790", "ws://10.0.0.1:8790/?role=probe"],
  ])("relayProbeUrl(%s)", (url, want) => {
    expect(relayProbeUrl(url)).toBe(want);
  });

  it("relayProbeUrl fails on a URL that does not parse", () => {
    expect(() => relayProbeUrl("::")).toThrow();
  });
});

describe("parseRelayRoutes", () => {
  it.each([
    [null, undefined],
    ["", undefined],
    ["not json", undefined],
    ["{}", undefined],
    ["[]", undefined],
    ['["wss://relay.example"]', undefined],
    ['[{"url":"wss://a"}]', undefined],
    [
      '[{"url":"wss://a","server_rtt_ms":12},{"url":5,"server_rtt_ms":1},{"url":"wss://b","server_rtt_ms":null},{"url":"wss://c","server_rtt_ms":"9"},null]',
      [
        { url: "wss://a", server_rtt_ms: 12 },
        { url: "wss://b", server_rtt_ms: null },
      ],
    ],
  ])("%j", (text, want) => {
    expect(parseRelayRoutes(text)).toEqual(want);
  });
});

describe("usableRelayRoutes", () => {
  const route = (url: string, server_rtt_ms: number | null = null) => ({ url, server_rtt_ms });
  const longUrl = (chars: number) => `wss://relay.example/ws?room=dev-d1&pad=${"x".repeat(chars - "wss://relay.example/ws?room=dev-d1&pad=".length)}`;
  const many = Array.from({ length: MAX_RELAY_ROUTES + 5 }, (_, i) => route(`wss://r${i}.example/ws?room=dev-d1`, i));

  it.each([
    [
      "keeps well-formed routes in order",
      [route("wss://a.example/ws", 5), route("ws://192.168.1.9:8790/r")],
      [route("wss://a.example/ws", 5), route("ws://192.168.1.9:8790/r")],
    ],
    ["keeps the first routes up to the bound", many, many.slice(0, MAX_RELAY_ROUTES)],
    [
      "a URL at the length bound stays, one character more is dropped",
      [route(longUrl(MAX_RELAY_URL_CHARS)), route(longUrl(MAX_RELAY_URL_CHARS + 1))],
      [route(longUrl(MAX_RELAY_URL_CHARS))],
    ],
    [
      "plain WebSocket to a public host, other schemes and unparsable URLs are dropped",
      [route("ws://8.8.8.8/r"), route("https://a.example/"), route("file:///etc/passwd"), route("::"), route("wss://")],
      [],
    ],
    ["a repeated URL is kept once", [route("wss://a.example/ws", 1), route("wss://a.example/ws", 2)], [route("wss://a.example/ws", 1)]],
    [
      "entries that are not routes are skipped; a round trip that is not a finite number reads as none",
      [null, 5, { url: 7 }, { url: "wss://b.example/", server_rtt_ms: "9" }],
      [route("wss://b.example/")],
    ],
  ])("%s", (_name, entries, want) => {
    expect(usableRelayRoutes(entries as unknown[])).toEqual(want);
  });

  it("dropped routes do not count towards the bound", () => {
    const entries = [...Array.from({ length: 50 }, (_, i) => route(`ftp://junk${i}.example/`)), route("wss://kept.example/ws")];
    expect(usableRelayRoutes(entries)).toEqual([route("wss://kept.example/ws")]);
  });
});
