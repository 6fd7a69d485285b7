// Hosts for tests, in the form a window's root hands its screens: the page's own over this test
// page's globals (it reaches whatever fake host a test installs there, `installFakeHost` or a handler
// of its own, and no host while none is installed), and one whose named members are the test's and
// whose others answer as outside the host.
import { createHostBridge, type HostWindow } from "../../ui/state/host/hostBridge";
import { createNativeBridge, type NativeBridge } from "../../ui/state/host/nativeBridge";

export function pageHost(): NativeBridge {
  return createNativeBridge(createHostBridge(() => globalThis as unknown as HostWindow));
}

export function hostWith(members: Partial<NativeBridge>): NativeBridge {
  return { ...createNativeBridge(createHostBridge(() => undefined)), ...members };
}
