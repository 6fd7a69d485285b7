// The main window's live call as the rest of the window sees it: whether one is active, the toggle
// that the header, the composer and the tray's "orv://live-voice" event use, and the end that lock
// now and the window going away use. Call control (`ui/state/callControl.ts`) plugs in here, with the
// call pill and overlay drawn by `DesktopApp`; until then the window has no call and the toggle
// does nothing.
export interface WindowCall {
  /** A call exists and is neither idle, failed nor closing. */
  active: boolean;
  toggle(): void;
  end(): void;
}

const NO_CALL: WindowCall = { active: false, toggle: () => undefined, end: () => undefined };

export function useWindowCall(): WindowCall {
  return NO_CALL;
}
