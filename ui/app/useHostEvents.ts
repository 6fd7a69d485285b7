// The host's events to the main window: a pairing link opens the pairing dialog (a link that arrives
// while the window is locked opens it once the window is unlocked, since nothing but the lock is drawn
// until then), a link that does not parse is refused with its reason, the tray's live-voice item
// toggles the call, and a page the host loaded again after its process ended says so once in the
// alert strip. The subscriptions are made again when a callback changes.
import { useEffect } from "react";
import { DEEP_LINK_EVENT, LIVE_VOICE_EVENT, PAGE_RESTARTED_EVENT } from "../connection/platform/hostTypes";
import type { NativeBridge } from "../state/host/nativeBridge";
import { pageRestartNote } from "./pageRestart";
import { checkDeepLink } from "./windowMode";

export function useHostEvents(
  host: Pick<NativeBridge, "listenNative">,
  openPairingLink: (link: string) => void,
  toggleCall: () => void,
  refuseLink: (reason: string) => void,
  showNote: (text: string) => void,
): void {
  useEffect(() => {
    const stopLinks = host.listenNative(DEEP_LINK_EVENT, (link) => {
      const checked = checkDeepLink(link);
      if (checked.ok) openPairingLink(link as string);
      else refuseLink(checked.reason);
    });
    const stopVoice = host.listenNative(LIVE_VOICE_EVENT, () => toggleCall());
    const stopRestart = host.listenNative(PAGE_RESTARTED_EVENT, (told) => showNote(pageRestartNote(told)));
    return () => {
      stopLinks();
      stopVoice();
      stopRestart();
    };
  }, [host, openPairingLink, toggleCall, refuseLink, showNote]);
}
