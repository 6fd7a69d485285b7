// The quick launcher's agent stepping and key map: plain functions over plain data.
import type { KeyPress } from "../../kit/keyPress";
import type { AgentSummary } from "../../state/viewRecords";

export type LauncherKeyAction =
  | { type: "hide" }
  | { type: "cycle_agent"; direction: 1 | -1 }
  | { type: "capture_screenshot" }
  | { type: "submit_and_hide" }
  | { type: "submit_and_open" }
  | { type: "start_ptt" };

export interface LauncherFieldState {
  inputText: string;
  hasAttachments: boolean;
}

/** The agent one step from `currentId`, wrapping; the first when the id is not listed; none for no agents. */
export function cycleAgent(agents: readonly AgentSummary[], currentId: string, direction: 1 | -1): AgentSummary | undefined {
  if (agents.length === 0) return undefined;
  const index = currentId === "" ? -1 : agents.findIndex((agent) => agent.id === currentId);
  if (index === -1) return agents[0];
  return agents[(index + direction + agents.length) % agents.length];
}

const commandHeld = (press: KeyPress) => press.metaKey || press.ctrlKey;
export const isSpaceKey = (press: Pick<KeyPress, "key" | "code">) => press.key === " " || press.code === "Space";

/** The request field's key map; null leaves the key to the field. */
export function resolveLauncherKey(press: KeyPress, field: LauncherFieldState): LauncherKeyAction | null {
  const sendable = field.inputText.trim() !== "" || field.hasAttachments;
  if (press.key === "Escape") return { type: "hide" };
  if (press.key === "Tab") return { type: "cycle_agent", direction: press.shiftKey ? -1 : 1 };
  if (commandHeld(press) && press.shiftKey && (press.code === "Digit2" || press.key === "2" || press.key === "@")) {
    return { type: "capture_screenshot" };
  }
  if (press.key === "Enter") {
    if (commandHeld(press)) return sendable ? { type: "submit_and_hide" } : null;
    if (press.shiftKey) return null;
    return sendable ? { type: "submit_and_open" } : null;
  }
  if (!commandHeld(press) && !press.altKey && isSpaceKey(press) && field.inputText.trim() === "") return { type: "start_ptt" };
  return null;
}

/** The keys the launcher takes while the focus is anywhere but the request field. */
export function resolveWindowKey(press: KeyPress): LauncherKeyAction | null {
  if (press.key === "Escape") return { type: "hide" };
  if (press.key === "Tab") return { type: "cycle_agent", direction: press.shiftKey ? -1 : 1 };
  if (commandHeld(press) && press.shiftKey && (press.code === "Digit2" || press.key === "2")) return { type: "capture_screenshot" };
  return null;
}
