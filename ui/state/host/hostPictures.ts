// The address a picture stored as a file of this computer is shown from: the host's own, where it
// serves this page's files (it handed the page this run's key); undefined otherwise, and the page
// reads the file's bytes itself.
import { pictureAddress } from "../../connection/platform/fileBytes";
import type { HostBridge } from "./hostBridge";

export function hostPictureAddress(path: string, bridge: Pick<HostBridge, "fileBytesKey">): string | undefined {
  const key = bridge.fileBytesKey();
  return key === undefined ? undefined : pictureAddress(key, path);
}
