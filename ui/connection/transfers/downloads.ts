// Downloads of archived attachments on one connection: the socket's transfers, made on first use
// and kept for the socket's life, fed every inbound file frame.
import { ArchiveFileStore } from "./archiveFileStore";
import { ArchiveError, ArchiveTransfers, type ProgressCallback } from "./archiveTransfers";
import type { SocketCore } from "../socket/socketCore";
import { waitWhileLive } from "./uploads";

const engines = new WeakMap<SocketCore, ArchiveTransfers>();

function transfersOf(s: SocketCore): ArchiveTransfers {
  let engine = engines.get(s);
  if (!engine) {
    engine = new ArchiveTransfers((frame) => s.send(frame), new ArchiveFileStore(s.files), s.clock, s.timings.transferDeadlineMs);
    engines.set(s, engine);
    s.transfers.useDownloadEngine(engine);
  }
  return engine;
}

/** This client's device id at the agent, from the last welcome. */
function deviceIdOf(s: SocketCore): string {
  const id = s.getWelcome()?.device_id;
  return typeof id === "string" ? id : "";
}

/** Downloads an archived attachment; resolves with the file's path relative to the data folder. */
export async function requestFile(s: SocketCore, attachmentId: string, onProgress?: ProgressCallback): Promise<string> {
  await waitWhileLive(s);
  if (!s.link.wire()) throw new ArchiveError("offline");
  const features = s.getWelcome()?.features;
  if (!Array.isArray(features) || !features.includes("archive_get")) throw new ArchiveError("disabled");
  const engine = transfersOf(s);
  s.transfers.downloadStarted();
  try {
    return await engine.request(attachmentId, deviceIdOf(s), true, onProgress);
  } finally {
    s.transfers.downloadEnded();
  }
}

/** Cancels the download of the attachment for this device; nothing when none was ever started. */
export async function cancelFile(s: SocketCore, attachmentId: string): Promise<void> {
  const engine = engines.get(s);
  if (engine) await engine.cancel(attachmentId, deviceIdOf(s));
}
