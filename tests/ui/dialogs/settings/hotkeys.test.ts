import { describe, expect, it } from "vitest";
import {
  hotkeyFromKeyEvent,
  nextRecording,
  type KeyPress,
  type RecordingEvent,
  type RecordingStep,
  type RecordingTarget,
} from "../../../../ui/dialogs/settings/hotkeys";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

function press(key: string, code: string, mods: Partial<Pick<KeyPress, "metaKey" | "ctrlKey" | "altKey" | "shiftKey">> = {}): KeyPress {
  return { key, code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods };
}

describe("hotkeyFromKeyEvent", () => {
  const all = { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true };
  it.each<[string, KeyPress, string | undefined, string | null]>([
    ["Ctrl with B on Windows", press("b", "KeyB", { ctrlKey: true }), WINDOWS, "Ctrl+B"],
    ["Alt with the space bar on Linux", press(" ", "Space", { altKey: true }), LINUX, "Alt+Space"],
    ["Option with the space bar on a Mac", press(" ", "Space", { altKey: true }), MAC, "Option+Space"],
    ["Alt without a known user agent", press("x", "KeyX", { altKey: true }), undefined, "Alt+X"],
    ["every modifier, in the fixed order", press("k", "KeyK", all), LINUX, "Cmd+Ctrl+Alt+Shift+K"],
    ["every modifier on a Mac", press("k", "KeyK", all), MAC, "Cmd+Ctrl+Option+Shift+K"],
    ["a named key as it is", press("F8", "F8"), LINUX, "F8"],
    ["Tab", press("Tab", "Tab"), LINUX, "Tab"],
    ["Enter", press("Enter", "Enter"), LINUX, "Enter"],
    ["Shift with A", press("A", "KeyA", { shiftKey: true }), LINUX, "Shift+A"],
    ["a shifted character as typed", press("!", "Digit1", { shiftKey: true }), LINUX, "Shift+!"],
    ["the space bar by its code whatever the key value", press("Spacebar", "Space"), LINUX, "Space"],
    ["a Cyrillic layout's letter upper-cased", press("ф", "KeyA"), LINUX, "Ф"],
    ["a lower-case character that upper-cases to two", press("ß", "Minus"), LINUX, "SS"],
    ["Meta alone", press("Meta", "MetaLeft", { metaKey: true }), MAC, null],
    ["Control alone", press("Control", "ControlRight", { ctrlKey: true }), LINUX, null],
    ["Alt alone", press("Alt", "AltLeft", { altKey: true }), LINUX, null],
    ["Shift alone", press("Shift", "ShiftLeft", { shiftKey: true }), LINUX, null],
    ["AltGraph is a key of its own", press("AltGraph", "AltRight"), LINUX, "AltGraph"],
  ])("%s", (_name, event, userAgent, expected) => {
    expect(hotkeyFromKeyEvent(event, userAgent)).toBe(expected);
  });
});

describe("which hotkey box records", () => {
  const key = (combination: string | null, atRecordingBox = true): RecordingEvent => ({ kind: "key", atRecordingBox, combination });
  it.each<[string, RecordingTarget, RecordingEvent, RecordingStep]>([
    ["a click starts a box", null, { kind: "click", box: "ptt" }, { target: "ptt" }],
    ["a second click on it stops it", "ptt", { kind: "click", box: "ptt" }, { target: null }],
    ["a click on the other box moves the recording", "quickLauncher", { kind: "click", box: "ptt" }, { target: "ptt" }],
    ["a modifier alone keeps recording", "ptt", key(null), { target: "ptt" }],
    ["Escape ends it and stores nothing", "quickLauncher", { kind: "escape" }, { target: null }],
    ["Escape with nothing recording", null, { kind: "escape" }, { target: null }],
    [
      "a combination at the box is stored in that box",
      "quickLauncher",
      key("Ctrl+B"),
      { target: null, store: { box: "quickLauncher", combination: "Ctrl+B" } },
    ],
    ["a key with the focus elsewhere is not taken", "ptt", key("F8", false), { target: "ptt" }],
    ["a key with nothing recording", null, key("F8"), { target: null }],
  ])("%s", (_name, from, event, expected) => {
    expect(nextRecording(from, event)).toEqual(expected);
  });
});
