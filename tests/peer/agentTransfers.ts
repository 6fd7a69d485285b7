// The fake agent's file traffic: it takes chunked uploads (checking order and size, keeping a
// digest of the bytes), serves files a test registers by id in chunks of a chosen size, and
// hands live frames to its live-voice side. Switches break each on purpose.
import { createHash } from "node:crypto";
import { AgentLive } from "./agentLive";
import type { Frame } from "./agentSession";

export interface ReceivedUpload {
  id: string;
  name: string;
  mime: string;
  size: number;
  bytes: number;
  nextSeq: number;
  hash: ReturnType<typeof createHash>;
  /** Hex SHA-256 of the bytes once "upload_end" arrived complete. */
  sha256: string | null;
  aborted: boolean;
}

export type FileFault = "wrong_digest" | "skip_seq" | "short_chunk" | "empty_chunk" | "other_id" | "stall" | { error: string };

/** What the session gives the transfers: sending, pausing its reading, and the time to yield. */
export interface TransferLink {
  send(frame: Frame): void;
  pauseReading(): void;
}

export class AgentTransfers {
  readonly uploads = new Map<string, ReceivedUpload>();
  readonly files = new Map<string, { bytes: Buffer; name: string; mime: string }>();
  /** req of every "file_cancel" received. */
  readonly cancels: string[] = [];
  chunkSize = 262144;
  // switches
  /** Never answer "upload_start". */
  uploadSilent = false;
  /** Send a "bad_upload" error after this many chunks (of all uploads). */
  badUploadAfterChunks: number | null = null;
  /** Stop reading the connection once this many chunks arrived (the desktop's send buffer fills). */
  stopReadingAfterChunks: number | null = null;
  fileFault: FileFault | null = null;
  /** The live voice side: answers calls and records what the desktop sent. */
  readonly live = new AgentLive();
  private chunksSeen = 0;

  serveFile(id: string, bytes: Buffer, name = `${id}.bin`, mime = "application/octet-stream"): void {
    this.files.set(id, { bytes, name, mime });
  }

  /** Handles a transfer or live frame; false when the frame is none of these. */
  handle(frame: Frame, link: TransferLink): boolean {
    const type = String(frame.t);
    if (type.startsWith("upload_")) {
      this.upload(frame, link);
      return true;
    }
    if (type === "file_get") {
      void this.serve(frame, link);
      return true;
    }
    if (type === "file_cancel") {
      this.cancels.push(String(frame.req));
      return true;
    }
    if (type.startsWith("live.")) {
      this.live.handle(frame, link);
      return true;
    }
    return false;
  }

  private upload(frame: Frame, link: TransferLink): void {
    const id = String(frame.id);
    switch (frame.t) {
      case "upload_start":
        this.uploads.set(id, {
          id,
          name: String(frame.name),
          mime: String(frame.mime),
          size: Number(frame.size),
          bytes: 0,
          nextSeq: 0,
          hash: createHash("sha256"),
          sha256: null,
          aborted: false,
        });
        if (!this.uploadSilent) link.send({ t: "upload_ready", id });
        return;
      case "upload_chunk": {
        const upload = this.uploads.get(id);
        const data = Buffer.from(String(frame.data_b64), "base64");
        this.chunksSeen += 1;
        if (!upload || frame.seq !== upload.nextSeq || upload.bytes + data.length > upload.size) {
          link.send({ t: "error", code: "bad_upload", message: "upload out of order" });
          return;
        }
        upload.nextSeq += 1;
        upload.bytes += data.length;
        upload.hash.update(data);
        if (this.badUploadAfterChunks !== null && this.chunksSeen >= this.badUploadAfterChunks) {
          link.send({ t: "error", code: "bad_upload", message: "agent refused the upload" });
        }
        if (this.stopReadingAfterChunks !== null && this.chunksSeen >= this.stopReadingAfterChunks) link.pauseReading();
        return;
      }
      case "upload_end": {
        const upload = this.uploads.get(id);
        if (!upload || upload.bytes !== upload.size) {
          link.send({ t: "error", code: "bad_upload", message: "upload incomplete" });
          return;
        }
        upload.sha256 = upload.hash.digest("hex");
        link.send({ t: "upload_complete", id });
        return;
      }
      case "upload_abort": {
        const upload = this.uploads.get(id);
        if (upload) upload.aborted = true;
        return;
      }
    }
  }

  private async serve(frame: Frame, link: TransferLink): Promise<void> {
    const req = String(frame.req);
    const id = String(frame.id);
    const fault = this.fileFault;
    const file = this.files.get(id);
    if (fault === "stall") return;
    if (typeof fault === "object" && fault !== null) {
      link.send({ t: "file_error", req, id, code: fault.error, message: "refused" });
      return;
    }
    if (!file) {
      link.send({ t: "file_error", req, id, code: "not_found", message: "no such file" });
      return;
    }
    const { bytes } = file;
    const chunkSize = this.chunkSize;
    const chunks = Math.ceil(bytes.length / chunkSize);
    const digest = createHash("sha256")
      .update(fault === "wrong_digest" ? Buffer.from("other") : bytes)
      .digest("hex");
    link.send({
      t: "file_begin",
      req,
      id: fault === "other_id" ? `${id}x` : id,
      name: file.name,
      mime: file.mime,
      size: bytes.length,
      chunk_size: chunkSize,
      chunks,
      sha256: digest,
    });
    for (let seq = 0; seq < chunks; seq += 1) {
      // let the desktop's answers (a cancel) arrive between chunks
      await new Promise((resolve) => setImmediate(resolve));
      if (this.cancels.includes(req)) return;
      let piece = bytes.subarray(seq * chunkSize, Math.min(bytes.length, (seq + 1) * chunkSize));
      if (fault === "short_chunk" && seq === 0) piece = piece.subarray(0, Math.max(0, piece.length - 1));
      if (fault === "empty_chunk" && seq === 0) piece = piece.subarray(0, 0);
      const sentSeq = fault === "skip_seq" && seq > 0 ? seq + 1 : seq;
      link.send({ t: "file_chunk", req, seq: sentSeq, data_b64: piece.toString("base64") });
    }
    link.send({ t: "file_end", req });
  }
}
