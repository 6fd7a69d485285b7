// The inspector slot's control in the workspace: its open flag and selected artifact (the
// application's when it controls them, else the slot's own) and its width, which the splitter
// changes while it is dragged.
import { useCallback, useEffect, useState, type MouseEvent } from "react";
import type { InspectorArtifact } from "./inspectorRecords";
import { clampInspectorWidth } from "./workspaceKeys";

export interface InspectorSlotOptions {
  inspectorOpen?: boolean;
  onInspectorOpenChange?: (open: boolean) => void;
  selectedArtifact?: InspectorArtifact | null;
  onSelectArtifact?: (artifact: InspectorArtifact | null) => void;
  initialInspectorWidth?: number;
}

export function useInspectorSlot(options: InspectorSlotOptions) {
  const { onInspectorOpenChange, onSelectArtifact } = options;
  const [ownOpen, setOwnOpen] = useState(false);
  const [ownArtifact, setOwnArtifact] = useState<InspectorArtifact | null>(null);
  const [width, setWidth] = useState(options.initialInspectorWidth ?? 380);
  const [drag, setDrag] = useState<{ x: number; width: number } | null>(null);
  const open = options.inspectorOpen ?? ownOpen;
  const selectedArtifact = options.selectedArtifact !== undefined ? options.selectedArtifact : ownArtifact;

  const setOpen = useCallback(
    (next: boolean) => {
      if (onInspectorOpenChange) onInspectorOpenChange(next);
      else setOwnOpen(next);
    },
    [onInspectorOpenChange],
  );
  const selectArtifact = useCallback(
    (artifact: InspectorArtifact | null) => {
      if (onSelectArtifact) onSelectArtifact(artifact);
      else setOwnArtifact(artifact);
      if (artifact) setOpen(true);
    },
    [onSelectArtifact, setOpen],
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
