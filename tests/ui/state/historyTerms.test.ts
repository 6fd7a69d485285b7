import { describe, expect, it } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { FrameOf } from "../../../ui/connection/protocol/frames";
import { clockText, type ChatMessage } from "../../../ui/state/chatMessage";
import { dbSession, isMediaMessage, isPlainAssistantText, readRow, sortByTsInPlace } from "../../../ui/state/history/historyTerms";

describe("clockText", () => {
  const ruRu = new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit" });
  it("writes hours and minutes as the ru-RU locale does", () => {
    for (const ms of [0, 1_700_000_000_000, 1_700_000_000_000 + 9 * 3_600_000 + 5 * 60_000, Date.UTC(2026, 11, 31, 23, 59, 59)]) {
      expect(clockText(ms)).toBe(ruRu.format(ms));
    }
  });
  it.each([[undefined], [Number.NaN], [Infinity], [9e15]])("is empty for %s", (ms) => {
    expect(clockText(ms)).toBe("");
  });
});

describe("sortByTsInPlace", () => {
  const at = (id: string, ts?: number): ChatMessage => ({
    id,
    role: "assistant",
    kind: "text",
    content: id,
    createdAt: "",
    ...(ts === undefined ? {} : { ts }),
  });
  const ids = (messages: ChatMessage[], sortedCount?: number) => sortByTsInPlace(messages, sortedCount).map((m) => m.id);

  it.each<[string, ChatMessage[], string[]]>([
    ["in order already", [at("a", 1), at("b", 2), at("c", 3)], ["a", "b", "c"]],
    ["out of order, equal times in their order", [at("c", 3), at("a", 1), at("b", 1)], ["a", "b", "c"]],
    ["an untimed message stays after the one before it", [at("a", 1), at("u"), at("b", 2)], ["a", "u", "b"]],
    ["an untimed message goes with the one before it when that moves", [at("b", 5), at("u"), at("a", 1)], ["a", "b", "u"]],
    ["untimed messages at the start stay first", [at("u1"), at("u2"), at("b", 2), at("a", 1)], ["u1", "u2", "a", "b"]],
    ["nothing timed", [at("u1"), at("u2")], ["u1", "u2"]],
  ])("%s", (_name, messages, expected) => {
    expect(ids(messages)).toEqual(expected);
  });

  it("reads the time an untimed message follows from the part known to be in order", () => {
    expect(ids([at("a", 1), at("b", 5), at("u"), at("c", 3)], 3)).toEqual(["a", "c", "b", "u"]);
    expect(ids([at("a", 1), at("b", 5), at("u"), at("c", 7)], 3)).toEqual(["a", "b", "u", "c"]);
  });
});

describe("db ids", () => {
  it.each([
    ["db-agent:main-42", "db-agent:main"],
    ["db-a-b-7", "db-a-b"],
    ["db-x-", undefined],
    ["db--1", undefined],
    ["db-x-1a", undefined],
    ["client-1", undefined],
  ])("%s has db session %s", (id, session) => {
    expect(dbSession(id)).toBe(session);
  });
});

describe("message terms", () => {
  const base: ChatMessage = { id: "m", role: "assistant", kind: "text", content: "hi", createdAt: "", ts: 1 };
  it.each([
    ["plain text", {}, true, false],
    ["blank text", { content: "  " }, false, false],
    ["no time", { ts: undefined }, false, false],
    ["db id", { id: "db-s-1" }, false, false],
    ["draft id", { id: "draft-1" }, false, false],
    ["picture", { imageUri: "/p.png" }, false, true],
    ["attachment with a file", { attachments: [{ kind: "image" as const, archived: true, name: "", mime: "", size: 0, uri: "/x" }] }, false, true],
    ["voice with a recording is not a media message", { kind: "voice", audioUri: "/v.ogg", imageUri: "/p.png" }, false, false],
    ["task", { task: { id: 1 } }, false, false],
    ["action card", { actionFrame: { id: "c", choices: [] } }, false, false],
  ])("%s", (_name, fields, plain, media) => {
    const m = { ...base, ...fields } as ChatMessage;
    expect(isPlainAssistantText(m)).toBe(plain);
    expect(isMediaMessage(m)).toBe(media);
  });

  it("reads malformed row members as absent", () => {
    const frame = validateFrame({
      t: "history",
      messages: [{ id: 5, role: null, text: ["x"], ts: "12", client_id: "", attachments: [], live: "yes", transcript: 3 }],
    });
    expect(readRow((frame as FrameOf<"history">).messages[0]!, 2)).toEqual({
      index: 2,
      id: "",
      role: "",
      rawText: "",
      text: "",
      tsSec: undefined,
      timeMs: undefined,
      clientId: undefined,
      archived: [],
      executionState: undefined,
      transcript: undefined,
      live: undefined,
    });
  });
});
