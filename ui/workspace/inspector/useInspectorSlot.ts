// The inspector slot's control in the workspace: its open flag (the application's when it controls
// it, else the slot's own), the selected artifact of each conversation (an agent's session) and its
// width, which the splitter changes while it is dragged.
import { useCallback, useEffect, useState, type MouseEvent } from "react";
import type { InspectorArtifact } from "./inspectorRecords";
import { clampInspectorWidth } from "../workspaceKeys";

export interface InspectorSlotOptions {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export const INSPECTOR_WIDTH_PX = 380;

/** The key of the conversation a selection belongs to: an agent and its session on screen. */
export function inspectorScope(agentId: string, sessionId: string): string {
  return `${agentId}\n${sessionId}`;
}

/**
 * `scope` names the conversation on screen: each conversation keeps the artifact selected in it, and
 * the slot shows that of the one on screen (none where nothing was selected).
 */
export function useInspectorSlot(options: InspectorSlotOptions, scope: string) {
  const { onOpenChange } = options;
  const [ownOpen, setOwnOpen] = useState(false);
  const [selections, setSelections] = useState<ReadonlyMap<string, InspectorArtifact>>(new Map());
  const selectedArtifact = selections.get(scope) ?? null;
  const [width, setWidth] = useState(INSPECTOR_WIDTH_PX);
  const [drag, setDrag] = useState<{ x: number; width: number } | null>(null);
  const open = options.open ?? ownOpen;

  const setOpen = useCallback(
    (next: boolean) => {
      if (onOpenChange) onOpenChange(next);
      else setOwnOpen(next);
    },
    [onOpenChange],
  );
  const selectArtifact = useCallback(
    (artifact: InspectorArtifact | null) => {
      setSelections((current) => {
        const next = new Map(current);
        if (artifact) next.set(scope, artifact);
        else next.delete(scope);
        return next;
      });
      if (artifact) setOpen(true);
    },
    [setOpen, scope],
  );

  // Window pointer listeners only during a drag.
  useEffect(() => {
    if (!drag) return;
    const onMove = (event: globalThis.MouseEvent) => setWidth(clampInspectorWidth(drag.width + (drag.x - event.clientX), window.innerWidth));
    const onUp = () => setDrag(null);
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [drag]);

  /** The splitter's mouse-down: starts a drag from the current width. */
  const startDrag = (event: MouseEvent) => {
    event.preventDefault();
    setDrag({ x: event.clientX, width });
  };

  return { open, setOpen, selectedArtifact, selectArtifact, width, dragging: drag !== null, startDrag };
}
