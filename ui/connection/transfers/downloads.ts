// Downloads of archived attachments on one connection, through the connection's download engine
// (made by the connection on first use and kept for its life, fed every inbound file frame).
import { ArchiveFileStore } from "./archiveFileStore";
import { ArchiveError, ArchiveTransfers, type ProgressCallback } from "./archiveTransfers";
import type { SocketCore } from "../socket/socketCore";
import { waitWhileLive } from "./uploads";

/** A download engine for the connection, which its transfers feed with the inbound file frames. */
export function createDownloadEngine(s: SocketCore): ArchiveTransfers {
  const engine = new ArchiveTransfers((frame) => s.send(frame), new ArchiveFileStore(s.files), s.clock, s.timings.transferDeadlineMs);
  s.transfers.useDownloadEngine(engine);
  return engine;
}

/** This client's device id at the agent, from the last welcome. */
function deviceIdOf(s: SocketCore): string {
  const id = s.getWelcome()?.device_id;
  return typeof id === "string" ? id : "";
}

/** Downloads an archived attachment; resolves with the file's path relative to the data folder. */
export async function requestFile(s: SocketCore, engine: ArchiveTransfers, attachmentId: string, onProgress?: ProgressCallback): Promise<string> {
  await waitWhileLive(s);
  if (!s.link.wire()) throw new ArchiveError("offline");
  const features = s.getWelcome()?.features;
  if (!Array.isArray(features) || !features.includes("archive_get")) throw new ArchiveError("disabled");
  s.transfers.downloadStarted();
  try {
    return await engine.request(attachmentId, deviceIdOf(s), true, onProgress);
  } finally {
    s.transfers.downloadEnded();
  }
}

/** Cancels the download of the attachment for this device. */
export async function cancelFile(s: SocketCore, engine: ArchiveTransfers, attachmentId: string): Promise<void> {
  await engine.cancel(attachmentId, deviceIdOf(s));
}
