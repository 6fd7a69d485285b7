// The workspace's one window-wide key listener. It is registered once and reads the latest display
// through a reference that every display renews. It listens in the capture phase, so each press is
// judged on the view as it stood before any field's own handler (the palette's or the search bar's
// Escape) changed it: one Escape press takes exactly one step of the chain.
import { useEffect, useLayoutEffect, useRef } from "react";
import { isEditableElement, resolveWorkspaceShortcut, type ShortcutAction, type ShortcutContext } from "./workspaceKeys";

export interface HotkeyView {
  /** True while a dialog, drawer or overlay covers the workspace: no key acts. */
  blocked: boolean;
  context: Omit<ShortcutContext, "isInputFocused">;
  perform(action: ShortcutAction): void;
}

/** Key presses that belong to an input-method composition (229 is the code browsers give them). */
function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229;
}

export function useWorkspaceHotkeys(view: HotkeyView): void {
  const latest = useRef(view);
  useLayoutEffect(() => {
    latest.current = view;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = latest.current;
      if (isComposing(event) || current.blocked) return;
      const action = resolveWorkspaceShortcut(event, { ...current.context, isInputFocused: isEditableElement(event.target) });
      if (!action) return;
      event.preventDefault();
      current.perform(action);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
