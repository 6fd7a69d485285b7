// The host as the screens take it: each window's root provides the one `NativeBridge` its page made,
// and a screen reads it with `useHost()`. A screen drawn outside a root that provides one fails at
// once rather than running as if the host were absent.
import { createContext, useContext } from "react";
import type { NativeBridge } from "../state/host/nativeBridge";

export const HostContext = createContext<NativeBridge | null>(null);

export function useHost(): NativeBridge {
  const host = useContext(HostContext);
  if (host === null) throw new Error("no host: the window's root provides it (HostContext)");
  return host;
}
