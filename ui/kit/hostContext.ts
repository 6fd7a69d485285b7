// The host as the screens take it: each window's root provides the one `NativeBridge` its page made,
// and a screen reads it with `useHost()`. A screen drawn without a root (a harness, a benchmark)
// sees no host, as in an ordinary browser.
import { createContext, useContext } from "react";
import { absentHost, type NativeBridge } from "../state/host/nativeBridge";

export const HostContext = createContext<NativeBridge>(absentHost());

export function useHost(): NativeBridge {
  return useContext(HostContext);
}
