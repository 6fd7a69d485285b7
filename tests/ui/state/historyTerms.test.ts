import { describe, expect, it } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { FrameOf } from "../../../ui/connection/protocol/frames";
import { clockText, type ChatMessage } from "../../../ui/state/chatMessage";
import { dbSession, isMediaMessage, isPlainAssistantText, readRow } from "../../../ui/state/history/historyTerms";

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
