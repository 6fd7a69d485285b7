import { describe, expect, it } from "vitest";
import { clampInspectorWidth, isEditableElement, resolveWorkspaceShortcut, type ShortcutContext } from "../../../ui/workspace/workspaceKeys";

type Mods = "" | "ctrl" | "meta" | "alt" | "shift" | "ctrl+shift" | "ctrl+alt" | "alt+shift" | "meta+ctrl";
const NONE: ShortcutContext = { isInputFocused: false, hasPendingApproval: false, hasPendingClarify: false, clarifyChoiceCount: 0 };
const APPROVAL: ShortcutContext = { ...NONE, hasPendingApproval: true };
const CLARIFY2: ShortcutContext = { ...NONE, hasPendingClarify: true, clarifyChoiceCount: 2 };
const CLARIFY5: ShortcutContext = { ...NONE, hasPendingClarify: true, clarifyChoiceCount: 5 };

function key(mods: Mods, keyValue: string, code = "") {
  const has = (m: string) => mods.split("+").includes(m);
  return { key: keyValue, code, ctrlKey: has("ctrl"), metaKey: has("meta"), altKey: has("alt"), shiftKey: has("shift") };
}

describe("resolveWorkspaceShortcut", () => {
  // [modifiers, key, code, context, expected]
  const cases: [Mods, string, string, ShortcutContext, unknown][] = [
    ["", "Escape", "Escape", NONE, { type: "escape" }],
    ["ctrl+shift", "ESCAPE", "", { ...NONE, isInputFocused: true }, { type: "escape" }],
    ["alt", "x", "Escape", NONE, { type: "escape" }],
    ["ctrl", "1", "Digit1", NONE, { type: "select_agent_index", index: 0 }],
    ["meta", "9", "Digit9", NONE, { type: "select_agent_index", index: 8 }],
    ["meta+ctrl", "3", "Numpad3", NONE, { type: "select_agent_index", index: 2 }],
    // Layouts that put other characters on the top row still count by code.
    ["ctrl", "&", "Digit1", NONE, { type: "select_agent_index", index: 0 }],
    ["ctrl", "0", "Digit0", NONE, null],
    ["ctrl", "т", "KeyN", { ...NONE, isInputFocused: true }, { type: "action", id: "new-session" }],
    ["ctrl", "N", "", NONE, { type: "action", id: "new-session" }],
    ["ctrl", "и", "KeyB", NONE, { type: "action", id: "toggle-sidebar" }],
    ["meta", "i", "KeyI", NONE, { type: "action", id: "toggle-inspector" }],
    ["ctrl", "л", "KeyK", NONE, { type: "action", id: "toggle-palette" }],
    ["ctrl", "f", "KeyF", NONE, { type: "action", id: "open-search" }],
    ["ctrl", "q", "KeyQ", NONE, null],
    ["ctrl+shift", "!", "Digit1", NONE, null],
    ["ctrl+alt", "n", "KeyN", APPROVAL, null],
    ["alt", "y", "KeyY", APPROVAL, { type: "approve_pending" }],
    ["alt", "н", "KeyY", { ...APPROVAL, isInputFocused: true }, { type: "approve_pending" }],
    ["alt", "н", "", APPROVAL, { type: "approve_pending" }],
    ["alt", "т", "", APPROVAL, { type: "deny_pending" }],
    ["alt", "n", "KeyN", APPROVAL, { type: "deny_pending" }],
    ["alt", "y", "KeyY", NONE, null],
    ["alt+shift", "Y", "KeyY", APPROVAL, null],
    ["alt", "y", "KeyY", { ...APPROVAL, paletteOpen: true }, null],
    ["ctrl", "n", "KeyN", { ...NONE, paletteOpen: true }, null],
    ["ctrl", "1", "Digit1", { ...NONE, paletteOpen: true }, null],
    ["ctrl", "k", "KeyK", { ...NONE, paletteOpen: true }, { type: "action", id: "toggle-palette" }],
    ["", "Escape", "Escape", { ...NONE, paletteOpen: true }, { type: "escape" }],
    ["alt", "q", "KeyQ", APPROVAL, null],
    ["", "1", "Digit1", CLARIFY2, { type: "select_clarify_choice", index: 0 }],
    ["", "2", "Numpad2", CLARIFY2, { type: "select_clarify_choice", index: 1 }],
    ["", "3", "Digit3", CLARIFY2, null],
    ["", "4", "Digit4", CLARIFY5, { type: "select_clarify_choice", index: 3 }],
    ["", "5", "Digit5", CLARIFY5, null],
    ["", "1", "Digit1", { ...CLARIFY2, isInputFocused: true }, null],
    ["shift", "!", "Digit1", CLARIFY2, null],
    ["", "1", "Digit1", NONE, null],
    ["", "k", "KeyK", NONE, null],
  ];
  it.each(cases)("%s + %s (%s)", (mods, keyValue, code, context, expected) => {
    expect(resolveWorkspaceShortcut(key(mods, keyValue, code), context)).toEqual(expected);
  });
});

describe("isEditableElement and clampInspectorWidth", () => {
  it("knows text fields and content-editable elements", () => {
    for (const tagName of ["INPUT", "TEXTAREA", "SELECT", "input"]) expect(isEditableElement({ tagName })).toBe(true);
    expect(isEditableElement({ tagName: "DIV", isContentEditable: true })).toBe(true);
    for (const other of [{ tagName: "BUTTON" }, null, undefined, "INPUT", window_like()]) expect(isEditableElement(other)).toBe(false);
  });

  it.each([
    [380, 1000, 380],
    [900, 1000, 500],
    [100, 1000, 280],
    [700, 500, 280],
    [1000, undefined, 720],
    [333.6, 1440, 334],
  ])("width %d in a window of %s gives %d", (width, windowWidth, expected) => {
    expect(clampInspectorWidth(width, windowWidth)).toBe(expected);
  });
});

function window_like() {
  return { addEventListener() {} };
}
