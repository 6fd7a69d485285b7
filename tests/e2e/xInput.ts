// Real X input for the end-to-end tests: xdotool presses keys and moves the pointer through the
// display's XTEST extension, as a keyboard and a mouse do, and reads back which of a program's
// windows are mapped and where they are. The display has no window manager, so a window's position
// is its own and no frame sits around it.
import { execFile, spawnSync } from "node:child_process";

export interface Point {
  x: number;
  y: number;
}

function xdotool(...args: string[]): string {
  const ran = spawnSync("xdotool", args, { encoding: "utf8", timeout: 10_000 });
  if (ran.error) throw new Error(`xdotool: ${ran.error.message} (scripts/install-deps.sh installs xdotool)`);
  // "search" ends with status 1 when nothing matches; anything else that fails is an error.
  if (ran.status !== 0 && !(args[0] === "search" && ran.status === 1 && ran.stderr === "")) {
    throw new Error(`xdotool ${args.join(" ")}: status ${ran.status}: ${ran.stderr}`);
  }
  return ran.stdout;
}

/** The X window of a process's top-level window with exactly this title, mapped or not; null when none. */
export function findWindow(pid: number, title: string, { mappedOnly = false } = {}): string | null {
  const name = `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
  const found = xdotool("search", "--all", ...(mappedOnly ? ["--onlyvisible"] : []), "--pid", String(pid), "--name", name);
  return found.split("\n").find((line) => line.trim() !== "") ?? null;
}

/** Unmaps a window, as hiding it does, or maps it again; returns once the X server has done so. */
export function setWindowMapped(window: string, mapped: boolean): void {
  xdotool(mapped ? "windowmap" : "windowunmap", "--sync", window);
}

/** Where a window's top-left corner is on the screen. */
export function windowPosition(window: string): Point {
  const shell = xdotool("getwindowgeometry", "--shell", window);
  const value = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(shell)?.[1] ?? NaN);
  return { x: value("X"), y: value("Y") };
}

/** The window that has the keyboard focus. */
export function focusedWindow(): string {
  return xdotool("getwindowfocus").trim();
}

/** Presses and releases a key combination such as "alt+space". */
export function pressKeys(combination: string): void {
  xdotool("key", combination);
}

/** Types text into the focused window, key by key. */
export function typeText(text: string): void {
  xdotool("type", "--delay", "30", text);
}

/** Moves the pointer to a point on the screen. */
export function movePointer({ x, y }: Point): void {
  xdotool("mousemove", String(x), String(y));
}

/** Presses (true) or releases (false) the left button where the pointer is. */
export function leftButton(down: boolean): void {
  xdotool(down ? "mousedown" : "mouseup", "1");
}

/** Gives a window the keyboard focus (there is no window manager to do it on a click). */
export function focusWindow(window: string): void {
  xdotool("windowfocus", "--sync", window);
}

/** Sets a window's outer size, as a user's drag of its edge does. */
export function resizeWindow(window: string, width: number, height: number): void {
  xdotool("windowsize", window, String(width), String(height));
}

/**
 * Turns the wheel under the pointer by `notches` clicks, `delayMs` apart: up (away from the user) or
 * down. Resolves when the last click is in; the caller's event loop runs meanwhile.
 */
export function turnWheel(direction: "up" | "down", notches: number, delayMs: number): Promise<void> {
  const args = ["click", "--repeat", String(notches), "--delay", String(delayMs), direction === "up" ? "4" : "5"];
  return new Promise((resolve, reject) =>
    execFile("xdotool", args, { timeout: 10_000 + notches * delayMs }, (error) =>
      error ? reject(new Error(`xdotool ${args.join(" ")}: ${error.message}`)) : resolve(),
    ),
  );
}
