// Which of the main window's dialogs is open (at most one; opening one replaces another), the
// pairing link that opened the pairing dialog, and which opening it is: every dialog opened anew
// gets the next number, so work a dialog started can close that dialog and nothing opened since.
import { useCallback, useMemo, useState } from "react";

export type DialogKind = "pair" | "settings" | "models" | "channels";

interface DialogState {
  open: DialogKind | null;
  pairingLink: string;
  opening: number;
}

export interface Dialogs {
  open: DialogKind | null;
  /** The `orv://` link the pairing dialog was opened with, the empty text otherwise. */
  pairingLink: string;
  /** The number of the open dialog's opening; a dialog shown again while open keeps its number. */
  opening: number;
  show(kind: DialogKind): void;
  /** The pairing dialog on its link tab with the link; a new link makes a new dialog. */
  showPairingLink(link: string): void;
  close(): void;
  /** Closes the dialog of that opening, if it is still the one open. */
  closeOpening(opening: number): void;
}

const CLOSED = { open: null, pairingLink: "" } as const;

export function useDialogs(): Dialogs {
  const [state, setState] = useState<DialogState>({ ...CLOSED, opening: 0 });
  const show = useCallback(
    (kind: DialogKind) => setState((current) => (current.open === kind ? { ...current } : { ...current, open: kind, opening: current.opening + 1 })),
    [],
  );
  const showPairingLink = useCallback(
    (link: string) =>
      setState((current) =>
        current.open === "pair" && current.pairingLink === link ? current : { open: "pair", pairingLink: link, opening: current.opening + 1 },
      ),
    [],
  );
  const close = useCallback(() => setState((current) => ({ ...current, ...CLOSED })), []);
  const closeOpening = useCallback((opening: number) => setState((current) => (current.opening === opening ? { ...current, ...CLOSED } : current)), []);
  return useMemo(() => ({ ...state, show, showPairingLink, close, closeOpening }), [state, show, showPairingLink, close, closeOpening]);
}
