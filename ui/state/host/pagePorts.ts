// The ports record a window's interface starts with: over the host when the page runs inside it
// (file bytes raw over its scheme when it hands the page a key, reads through its page extension
// where that is loaded), in memory otherwise (an ordinary browser page).
import { schemeFileBytes, withExtensionReads, type FileBytesPort } from "../../connection/platform/fileBytes";
import { createMemoryPlatformPorts } from "../../connection/platform/memoryPorts";
import type { PageStringStore } from "../../connection/platform/nativePorts";
import { createNativePlatformPorts } from "../../connection/platform/nativePorts";
import type { PlatformPorts } from "../../connection/platform/platformPorts";
import type { HostBridge } from "./hostBridge";

export function createPagePlatformPorts(bridge: HostBridge, pageStore?: () => PageStringStore): PlatformPorts {
  if (!bridge.present()) return createMemoryPlatformPorts();
  const key = bridge.fileBytesKey();
  const reader = bridge.fileReader();
  let fileBytes: FileBytesPort | undefined;
  if (key !== undefined) fileBytes = reader ? withExtensionReads(schemeFileBytes(key), key, reader) : schemeFileBytes(key);
  return createNativePlatformPorts(bridge.invoke, bridge.listen, pageStore, fileBytes);
}
