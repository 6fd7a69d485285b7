// Where an agent's pictures, voice messages and documents are kept: files go under
// "orv-agents/<device id>/" through the platform's file port (the host creates the folders), as raw
// bytes in pieces small enough for one host write each.
import { base64Decode } from "../../connection/protocol/base64";
import { deviceFolderName } from "../../connection/agents/deviceId";
import type { SocketEvent } from "../../connection/socketTypes";
import type { ChatMessage } from "../chatMessage";
import { FILES_SUBFOLDER, incomingAgentImage, incomingAgentMedia, type MediaFolder } from "./incomingMedia";
import { AgentMediaQuota, base64ByteLength, type ChargePiece } from "./mediaQuota";
import { pageCheckedPictures, type CheckedPictures } from "./checkedPictures";
import type { FilePort, KeyValuePort } from "../../connection/platform/platformPorts";

export const AGENT_MEDIA_ROOT = "orv-agents/";
/** Base64 characters per host write: a multiple of four, 8 MiB of text (6 MiB of bytes). */
export const MEDIA_WRITE_CHARS = 8 * 1024 * 1024;

export function agentMediaFolderPath(deviceId: string): string {
  return `${AGENT_MEDIA_ROOT}${deviceFolderName(deviceId)}/`;
}

/**
 * The disk quota of the agent's files, its ledger kept in `kv` and made true from the folder its
 * files are written into, as `files` lists it.
 */
export function agentMediaQuota(files: FilePort, kv: KeyValuePort, deviceId: string): AgentMediaQuota {
  const agentFolder = agentMediaFolderOrNone(deviceId);
  if (agentFolder === "") return new AgentMediaQuota(kv, deviceId);
  return new AgentMediaQuota(kv, deviceId, undefined, { folder: agentFolder + FILES_SUBFOLDER, list: (path) => files.listFolder(path) });
}

/** The agent's folder as `agentMediaFolderPath` names it; the empty text for a device id that names no safe folder. */
export function agentMediaFolderOrNone(deviceId: string): string {
  try {
    return agentMediaFolderPath(deviceId);
  } catch {
    return "";
  }
}

/**
 * Writes the bytes of standard base64 to a file, decoded a piece at a time: the first piece
 * truncates, later ones go to rising offsets; a piece that does not decode fails before its write.
 * `charge`, when given, is told the file's length with each piece before the piece is written, and
 * stops the write by rejecting.
 */
export async function writeBase64InPieces(files: FilePort, path: string, base64: string, charge?: ChargePiece): Promise<void> {
  let offset = 0;
  let start = 0;
  do {
    // every piece but the last is a whole number of 4-character groups, without padding
    const piece = base64Decode(base64.slice(start, start + MEDIA_WRITE_CHARS));
    await charge?.(offset + piece.length);
    await files.writeBytes(path, offset, piece, start === 0);
    offset += piece.length;
    start += MEDIA_WRITE_CHARS;
  } while (start < base64.length);
}

/**
 * The agent's folder; with a quota, files are written one at a time and only while it has room. A
 * path is a checked picture from the end of its picture's write to the start of any other write to
 * it (both within the agent's turn to write).
 */
export function agentMediaFolder(files: FilePort, deviceId: string, quota?: AgentMediaQuota, pictures: CheckedPictures = pageCheckedPictures()): MediaFolder {
  return {
    documentDirectory: agentMediaFolderPath(deviceId),
    makeDirectory: async () => undefined,
    writeBase64: async (path, base64, checkedPicture = false) => {
      const write = async (charge?: ChargePiece) => {
        pictures.remove(path);
        await writeBase64InPieces(files, path, base64, charge);
        if (checkedPicture) pictures.add(path);
      };
      if (quota !== undefined) return quota.store(path, base64ByteLength(base64), write);
      await write();
      return true;
    },
  };
}

/**
 * The message of a media event, with its file stored when the agent's quota has room; null for a
 * voice preview and other events.
 */
export async function persistAgentMedia(files: FilePort, deviceId: string, event: SocketEvent, quota?: AgentMediaQuota): Promise<ChatMessage | null> {
  const folder = agentMediaFolder(files, deviceId, quota);
  const now = Date.now();
  switch (event.type) {
    case "image":
      return incomingAgentImage(event.frame, folder, now);
    case "voice":
      if (event.frame.preview) return null;
      return incomingAgentMedia(event.frame, folder, now);
    case "document":
      return incomingAgentMedia(event.frame, folder, now);
    default:
      return null;
  }
}
