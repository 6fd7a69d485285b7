// Which of the main window's dialogs is open (at most one; opening one replaces another) and the
// pairing link that opened the pairing dialog.
import { useCallback, useMemo, useState } from "react";

export type DialogKind = "pair" | "settings" | "models" | "channels";

export interface Dialogs {
  open: DialogKind | null;
  /** The `orv://` link the pairing dialog was opened with, the empty text otherwise. */
  pairingLink: string;
  show(kind: DialogKind): void;
  /** The pairing dialog on its link tab with the link; a new link makes a new dialog. */
  showPairingLink(link: string): void;
  close(): void;
}

export function useDialogs(): Dialogs {
  const [state, setState] = useState<{ open: DialogKind | null; pairingLink: string }>({ open: null, pairingLink: "" });
  const show = useCallback((kind: DialogKind) => setState((current) => ({ ...current, open: kind })), []);
  const showPairingLink = useCallback((link: string) => setState({ open: "pair", pairingLink: link }), []);
  const close = useCallback(() => setState({ open: null, pairingLink: "" }), []);
  return useMemo(() => ({ ...state, show, showPairingLink, close }), [state, show, showPairingLink, close]);
}
