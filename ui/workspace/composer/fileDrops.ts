// The drop pipeline: files dropped on the rail, the message stream or the composer become composer
// attachments for the right agent. The shell applies the routing; this module only computes it.
import { pageObjectUrls, type ObjectUrlRegistry } from "../../state/media/objectUrls";
import type { ComposerAttachment } from "../../state/viewRecords";
import { classifyAttachmentKind } from "../chrome/workspaceFormat";

const OCTET_STREAM = "application/octet-stream";

export interface DroppedFile {
  file: File;
  name: string;
  mime: string;
  sizeBytes: number;
  /** Drops from the page carry none. */
  localPath?: string;
  /** An object URL of the registry, for images. */
  previewUrl?: string;
}

export interface DropRouting {
  targetAgentId: string;
  shouldSwitchAgent: boolean;
  attachments: ComposerAttachment[];
}

/** Where a drop landed: a rail tab (with its agent) or the chat area (the stream and the composer). */
export interface DropZone {
  zone: "agent-rail" | "chat-area";
  agentId?: string;
  activeAgentId: string;
}

/** One entry per dropped file, in order; a drop of text or a link gives none. */
export function filesFromDataTransfer(data: Pick<DataTransfer, "files"> | null | undefined, urls: ObjectUrlRegistry = pageObjectUrls()): DroppedFile[] {
  const files = data?.files ? Array.from(data.files) : [];
  return files.map((file) => ({
    file,
    name: file.name || "file",
    mime: file.type || OCTET_STREAM,
    sizeBytes: file.size,
    previewUrl: file.type.startsWith("image/") ? urls.create(file) : undefined,
  }));
}

/** Which agent a drop goes to, whether the workspace switches to it, and the attachments it makes. */
export function routeDroppedFiles(target: DropZone, files: readonly DroppedFile[], now: () => number = Date.now): DropRouting {
  const tabAgent = target.zone === "agent-rail" ? target.agentId : undefined;
  const onTab = tabAgent !== undefined;
  const targetAgentId = tabAgent ?? target.activeAgentId;
  return {
    targetAgentId,
    shouldSwitchAgent: onTab && targetAgentId !== target.activeAgentId,
    attachments: files.map((f, i) => {
      const mime = f.mime || OCTET_STREAM;
      return {
        id: `drop-${now()}-${i}-${f.name}`,
        file: f.file,
        name: f.name,
        mime,
        sizeBytes: f.sizeBytes,
        localPath: f.localPath,
        previewUrl: f.previewUrl,
        kind: classifyAttachmentKind(f.name, mime),
      };
    }),
  };
}
