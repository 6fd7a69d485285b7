// Key combinations of the input tab: the text of one key press, and which hotkey box records.
import type { KeyPress } from "../../kit/keyPress";

export type { KeyPress };

const MODIFIER_KEYS = new Set(["Meta", "Control", "Alt", "Shift"]);

/**
 * "Cmd", "Ctrl", "Option" (Mac) or "Alt", "Shift" as held, then the key: "Space" for the space bar
 * on any layout, a single character upper-cased, else the key's name. A modifier alone gives null.
 */
export function hotkeyFromKeyEvent(press: KeyPress, userAgent: string | undefined = globalThis.navigator?.userAgent): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const isMac = (userAgent ?? "").toLowerCase().includes("mac");
  const parts: string[] = [];
  if (press.metaKey) parts.push("Cmd");
  if (press.ctrlKey) parts.push("Ctrl");
  if (press.altKey) parts.push(isMac ? "Option" : "Alt");
  if (press.shiftKey) parts.push("Shift");
  if (press.code === "Space") parts.push("Space");
  else parts.push(press.key.length === 1 ? press.key.toUpperCase() : press.key);
  return parts.join("+");
}

export type HotkeyBoxId = "quickLauncher" | "ptt";
export type RecordingTarget = HotkeyBoxId | null;

export type RecordingEvent =
  | { kind: "click"; box: HotkeyBoxId }
  | { kind: "escape" }
  /** A key press other than Escape; combination is null for a modifier alone. */
  | { kind: "key"; atRecordingBox: boolean; combination: string | null };

export interface RecordingStep {
  target: RecordingTarget;
  /** The combination to store in that box's field, when the press completes one. */
  store?: { box: HotkeyBoxId; combination: string };
}

/** The next recording target after one event, and what, if anything, it stores. */
export function nextRecording(target: RecordingTarget, event: RecordingEvent): RecordingStep {
  switch (event.kind) {
    case "click":
      return { target: target === event.box ? null : event.box };
    case "escape":
      return { target: null };
    case "key":
      if (target === null || !event.atRecordingBox || event.combination === null) return { target };
      return { target: null, store: { box: target, combination: event.combination } };
    default: {
      const never: never = event;
      return never;
    }
  }
}
