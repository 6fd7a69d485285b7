// Saving a file of the agent's archive from the inspector: the agent sends it to the data folder, the
// page reads it back through the file port and hands it to the host's save dialog. The bytes are held
// once, and files above a bound are refused with a clear text instead of exhausting the page.
import type { HostCall } from "../connection/platform/hostTypes";
import { readWholeHostFile, type ReadChunk } from "../state/host/hostFileBytes";
import { saveThroughHost, type SaveResult } from "../workspace/inspector/saveArtifact";
import type { SessionFile } from "../workspace/inspector/inspectorRecords";

/** The largest archived file saved from here; its base64 text crosses the bridge whole. */
export const ARCHIVE_SAVE_LIMIT_BYTES = 256 * 1024 * 1024;
export const ARCHIVE_FILE_TOO_LARGE = "Файл больше 256 МиБ: его нельзя сохранить из окна";

export interface ArchiveSaveDeps {
  /** Fetches the file from the active agent; resolves with the local copy's path, rejects with "Агент не подключён" without a connection. */
  download(fileId: string): Promise<string>;
  readChunk: ReadChunk;
  /** The host's raw save command: its rejection reaches the inspector. */
  invoke: HostCall<"save_artifact_file">;
}

/** Resolves saved false when the user cancels the save dialog; every failure rejects with its text. */
export async function saveArchivedFile(file: SessionFile, deps: ArchiveSaveDeps): Promise<SaveResult> {
  if (file.sizeBytes > ARCHIVE_SAVE_LIMIT_BYTES) throw new Error(ARCHIVE_FILE_TOO_LARGE);
  const path = await deps.download(file.id);
  const bytes = await readWholeHostFile(path, deps.readChunk, { maxBytes: ARCHIVE_SAVE_LIMIT_BYTES, tooLarge: ARCHIVE_FILE_TOO_LARGE });
  return saveThroughHost(deps.invoke, file.name, bytes);
}
