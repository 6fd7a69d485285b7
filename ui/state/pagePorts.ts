// The ports record a window's interface starts with: over the host when the page runs inside it,
// in memory otherwise (an ordinary browser page).
import { createMemoryPlatformPorts } from "../connection/memoryPorts";
import type { PageStringStore } from "../connection/nativePorts";
import { createNativePlatformPorts } from "../connection/nativePorts";
import type { PlatformPorts } from "../connection/platformPorts";
import type { HostBridge } from "./hostBridge";
import { hostBridge } from "./hostBridge";

export function createPagePlatformPorts(bridge: HostBridge = hostBridge, pageStore?: () => PageStringStore): PlatformPorts {
  return bridge.present() ? createNativePlatformPorts(bridge.invoke, bridge.listen, pageStore) : createMemoryPlatformPorts();
}
