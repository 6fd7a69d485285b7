// The workspace's keyboard map as a pure function of one key press and the view it lands on, plus
// the two small helpers of the shell that belong with it (editable targets, inspector width).
import type { KeyPress } from "../kit/keyPress";
import { LETTER_SHORTCUTS, type WorkspaceActionId } from "./workspaceActions";

export type ShortcutAction =
  | { type: "select_agent_index"; index: number }
  | { type: "select_clarify_choice"; index: number }
  /** A Cmd/Ctrl letter: the workspace action it runs. */
  | { type: "action"; id: WorkspaceActionId }
  | { type: "approve_pending" | "deny_pending" | "escape" };

export interface ShortcutContext {
  isInputFocused: boolean;
  hasPendingApproval: boolean;
  hasPendingClarify: boolean;
  /** Choices of the pending clarification; 0 when none is pending. */
  clarifyChoiceCount: number;
  /** While the palette is open it owns the keyboard: only Escape and its own toggle act. */
  paletteOpen?: boolean;
}

/** The digit 1 to 9 of the top row by code, else of the key value (so the numeric pad counts). */
function digitOf(key: string, code: string, max: number): number | null {
  const byCode = /^Digit([1-9])$/.exec(code);
  const digit = byCode ? Number(byCode[1]) : /^[1-9]$/.test(key) ? Number(key) : NaN;
  return digit >= 1 && digit <= max ? digit : null;
}

function letterOf(key: string, code: string, letters: readonly string[]): boolean {
  return letters.some((l) => code === `Key${l.toUpperCase()}` || key === l);
}

/** The action of one key press, or null; the first matching rule wins. */
export function resolveWorkspaceShortcut(event: KeyPress, context: ShortcutContext): ShortcutAction | null {
  const action = resolveKey(event, context);
  if (action && context.paletteOpen && action.type !== "escape" && !(action.type === "action" && action.id === "toggle-palette")) return null;
  return action;
}

function resolveKey(event: KeyPress, context: ShortcutContext): ShortcutAction | null {
  const key = event.key.toLowerCase();
  const { code } = event;
  if (key === "escape" || code === "Escape") return { type: "escape" };
  const cmd = event.metaKey || event.ctrlKey;
  if (cmd && !event.altKey && !event.shiftKey) {
    const digit = digitOf(key, code, 9);
    if (digit !== null) return { type: "select_agent_index", index: digit - 1 };
    for (const letter of LETTER_SHORTCUTS) {
      if (letterOf(key, code, [letter.key])) return { type: "action", id: letter.id };
    }
    return null;
  }
  if (event.altKey && !cmd && !event.shiftKey) {
    if (!context.hasPendingApproval) return null;
    if (letterOf(key, code, ["y"]) || key === "н") return { type: "approve_pending" };
    if (letterOf(key, code, ["n"]) || key === "т") return { type: "deny_pending" };
    return null;
  }
  if (!cmd && !event.altKey && !event.shiftKey && !context.isInputFocused && context.hasPendingClarify) {
    const digit = digitOf(key, code, 4);
    if (digit !== null && digit - 1 < context.clarifyChoiceCount) return { type: "select_clarify_choice", index: digit - 1 };
  }
  return null;
}

/** True for INPUT, TEXTAREA and SELECT elements and content-editable ones; false for anything else. */
export function isEditableElement(target: unknown): boolean {
  if (typeof target !== "object" || target === null || !("tagName" in target)) return false;
  const element = target as { tagName: unknown; isContentEditable?: unknown };
  const tag = typeof element.tagName === "string" ? element.tagName.toUpperCase() : "";
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || element.isContentEditable === true;
}

export const INSPECTOR_MIN_WIDTH_PX = 280;
export const INSPECTOR_MAX_WIDTH_PX = 720;

/** The inspector's width kept between 280 px and the smaller of 720 px and half the window (never below 280). */
export function clampInspectorWidth(width: number, windowWidth = 1440): number {
  const upper = Math.max(INSPECTOR_MIN_WIDTH_PX, Math.min(INSPECTOR_MAX_WIDTH_PX, Math.round(windowWidth * 0.5)));
  return Math.min(upper, Math.max(INSPECTOR_MIN_WIDTH_PX, Math.round(width)));
}
