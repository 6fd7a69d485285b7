// The host's events to the main window: a pairing link opens the pairing dialog (a link that arrives
// while the window is locked opens it once the window is unlocked, since nothing but the lock is drawn
// until then), a link that does not parse is refused with its reason, the tray's live-voice item
// toggles the call. The subscriptions are made again when a callback changes.
import { useEffect } from "react";
import { DEEP_LINK_EVENT, LIVE_VOICE_EVENT } from "../connection/platform/hostTypes";
import type { NativeBridge } from "../state/host/nativeBridge";
import { checkDeepLink } from "./windowMode";

export function useHostEvents(
  host: Pick<NativeBridge, "listenNative">,
  openPairingLink: (link: string) => void,
  toggleCall: () => void,
  refuseLink: (reason: string) => void,
): void {
  useEffect(() => {
    const stopLinks = host.listenNative(DEEP_LINK_EVENT, (link) => {
      const checked = checkDeepLink(link);
      if (checked.ok) openPairingLink(link as string);
      else refuseLink(checked.reason);
    });
    const stopVoice = host.listenNative(LIVE_VOICE_EVENT, () => toggleCall());
    return () => {
      stopLinks();
      stopVoice();
    };
  }, [host, openPairingLink, toggleCall, refuseLink]);
}
