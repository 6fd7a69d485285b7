import { describe, expect, it } from "vitest";
import { cycleAgent, resolveLauncherKey, resolveWindowKey } from "../../../../ui/dialogs/launcher/launcherKeys";
import type { KeyPress } from "../../../../ui/kit/keyPress";
import type { AgentSummary } from "../../../../ui/state/viewRecords";

const agent = (id: string, extra: Partial<AgentSummary> = {}): AgentSummary => ({
  id,
  name: id.toUpperCase(),
  online: true,
  transport: "lan",
  unreadCount: 0,
  pendingApprovals: 0,
  ...extra,
});
const AGENTS = [agent("a"), agent("b"), agent("c")];

describe("cycleAgent", () => {
  it.each([
    ["a", 1, "b"],
    ["c", 1, "a"],
    ["a", -1, "c"],
    ["b", -1, "a"],
    ["", 1, "a"],
    ["", -1, "a"],
    ["gone", -1, "a"],
  ] as const)("from %j by %i gives %s", (current, direction, expected) => {
    expect(cycleAgent(AGENTS, current, direction)?.id).toBe(expected);
  });

  it("keeps a single agent and gives none for an empty list", () => {
    expect(cycleAgent([agent("solo")], "solo", 1)?.id).toBe("solo");
    expect(cycleAgent([], "a", 1)).toBeUndefined();
  });
});

const key = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: mods.code ?? "",
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...mods,
});

describe("resolveLauncherKey", () => {
  const empty = { inputText: "", hasAttachments: false };
  const blank = { inputText: "  \n ", hasAttachments: false };
  const text = { inputText: "сводка", hasAttachments: false };
  const onlyFile = { inputText: "", hasAttachments: true };

  it.each([
    ["Escape with text", key("Escape", { ctrlKey: true }), text, { type: "hide" }],
    ["Tab", key("Tab"), text, { type: "cycle_agent", direction: 1 }],
    ["Shift+Tab", key("Tab", { shiftKey: true }), empty, { type: "cycle_agent", direction: -1 }],
    ["Ctrl+Shift+Digit2", key("@", { code: "Digit2", ctrlKey: true, shiftKey: true }), text, { type: "capture_screenshot" }],
    ["Cmd+Shift+2 by key", key("2", { code: "Numpad2", metaKey: true, shiftKey: true }), empty, { type: "capture_screenshot" }],
    ["Ctrl+Shift+@ on another key", key("@", { code: "KeyQ", ctrlKey: true, shiftKey: true }), empty, { type: "capture_screenshot" }],
    ["Ctrl+2 without Shift", key("2", { code: "Digit2", ctrlKey: true }), empty, null],
    ["Ctrl+Enter with text", key("Enter", { ctrlKey: true }), text, { type: "submit_and_hide" }],
    ["Cmd+Shift+Enter with text", key("Enter", { metaKey: true, shiftKey: true }), text, { type: "submit_and_hide" }],
    ["Ctrl+Enter on blanks", key("Enter", { ctrlKey: true }), blank, null],
    ["Shift+Enter with text", key("Enter", { shiftKey: true }), text, null],
    ["Enter with text", key("Enter"), text, { type: "submit_and_open" }],
    ["Enter with only an attachment", key("Enter"), onlyFile, { type: "submit_and_open" }],
    ["Enter on blanks", key("Enter"), blank, null],
    ["Space in an empty field", key(" ", { code: "Space" }), empty, { type: "start_ptt" }],
    ["Shift+Space on blanks", key(" ", { code: "Space", shiftKey: true }), blank, { type: "start_ptt" }],
    ["Space by code only", key("Unidentified", { code: "Space" }), empty, { type: "start_ptt" }],
    ["Space with an attachment but no text", key(" ", { code: "Space" }), onlyFile, { type: "start_ptt" }],
    ["Space with text", key(" ", { code: "Space" }), text, null],
    ["Ctrl+Space", key(" ", { code: "Space", ctrlKey: true }), empty, null],
    ["Cmd+Space", key(" ", { code: "Space", metaKey: true }), empty, null],
    ["Alt+Space", key(" ", { code: "Space", altKey: true }), empty, null],
    ["a letter", key("a", { code: "KeyA" }), empty, null],
  ])("%s", (_name, press, field, expected) => {
    expect(resolveLauncherKey(press, field)).toEqual(expected);
  });
});

describe("resolveWindowKey", () => {
  it.each([
    ["Escape", key("Escape"), { type: "hide" }],
    ["Shift+Tab", key("Tab", { shiftKey: true }), { type: "cycle_agent", direction: -1 }],
    ["Ctrl+Shift+Digit2", key("@", { code: "Digit2", ctrlKey: true, shiftKey: true }), { type: "capture_screenshot" }],
    ["Ctrl+Shift+@ on another key", key("@", { code: "KeyQ", ctrlKey: true, shiftKey: true }), null],
    ["Enter", key("Enter", { ctrlKey: true }), null],
    ["Space", key(" ", { code: "Space" }), null],
  ])("%s", (_name, press, expected) => {
    expect(resolveWindowKey(press)).toEqual(expected);
  });
});
