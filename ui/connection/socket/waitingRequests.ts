// Requests that wait for the agent's answer under a time limit: a page of the archive list, the
// preparation of background media and the status of sent messages. Each fails at once when the
// socket is not connected, settles once on the first matching event, and fails when the
// connection leaves "connected" or the time runs out; late answers change nothing.
import type { ClientFrame, FrameOf } from "../protocol/frames";
import type { SocketCore } from "./socketCore";
import { codeError, type SocketEvent } from "../socketTypes";

export const ARCHIVE_PAGE_TIMEOUT_MS = 30000;
export const MEDIA_PREPARE_TIMEOUT_MS = 15000;
export const MESSAGE_STATUS_TIMEOUT_MS = 10000;
const ARCHIVE_PAGE_LIMIT = 200;

/** What a listener makes of one event: nothing yet, the answer, or the request's failure. */
type Verdict<T> = { answer: T } | { error: Error } | null;

interface WaitingRequest<T> {
  /** The frame that asks; it is sent once the listener is in place. */
  frame: ClientFrame;
  timeoutMs: number;
  timeoutCode: string;
  /** The failure when the socket is not, or stops being, connected. */
  disconnectedCode: string;
  judge: (event: SocketEvent) => Verdict<T>;
}

function waitForAnswer<T>(s: SocketCore, request: WaitingRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    let timer: unknown = null;
    let unsubscribe: (() => void) | null = null;
    const settle = (verdict: { answer: T } | { error: Error }) => {
      if (settled) return;
      settled = true;
      if (timer !== null) s.clock.clearTimeout(timer);
      unsubscribe?.();
      if ("answer" in verdict) resolve(verdict.answer);
      else reject(verdict.error);
    };
    // Subscribing replays the state at once, so a socket that is not connected fails here.
    unsubscribe = s.subscribe((event) => {
      if (settled) return;
      if (event.type === "state" && event.state !== "connected") {
        settle({ error: codeError(request.disconnectedCode) });
        return;
      }
      const verdict = request.judge(event);
      if (verdict) settle(verdict);
    });
    if (settled) {
      unsubscribe();
      return;
    }
    timer = s.clock.setTimeout(() => settle({ error: codeError(request.timeoutCode) }), request.timeoutMs);
    try {
      s.send(request.frame);
    } catch (error) {
      settle({ error: error instanceof Error ? error : codeError(String(error)) });
    }
  });
}

function offers(s: SocketCore, feature: string): boolean {
  const features = s.getWelcome()?.features;
  return Array.isArray(features) && features.includes(feature);
}

function reqOf(event: SocketEvent): unknown {
  return "frame" in event ? (event.frame as { req?: unknown }).req : undefined;
}

/** One page of the agent's archive list; `cursor` null asks for the first. */
export function requestArchivePage(s: SocketCore, cursor: string | null = null): Promise<FrameOf<"archive_list_result">> {
  if (!offers(s, "archive_list_v1")) return Promise.reject(codeError("archive_list_unsupported"));
  const req = s.newRequestId();
  return waitForAnswer<FrameOf<"archive_list_result">>(s, {
    frame: { t: "archive_list", req, cursor, limit: ARCHIVE_PAGE_LIMIT },
    timeoutMs: ARCHIVE_PAGE_TIMEOUT_MS,
    timeoutCode: "archive_list_timeout",
    disconnectedCode: "disconnected",
    judge: (event) => {
      if (event.type === "archive_list_result" && reqOf(event) === req) return { answer: event.frame };
      if (event.type === "error" && reqOf(event) === req) return { error: codeError(String(event.frame.code)) };
      return null;
    },
  });
}

/** A failed media preparation: its code, and whether trying again can help. */
export class MediaPrepareError extends Error {
  constructor(
    code: string,
    readonly permanent: boolean,
  ) {
    super(code);
    this.name = "MediaPrepareError";
  }
}

const PERMANENT_MARKS = ["quota", "size", "bad_", "invalid", "integrity", "conflict", "revoked", "forbidden", "unauthorized", "owner_required"];
const ACCESS_MARKS = ["owner_required", "unauthorized", "forbidden", "revoked"];
const STORAGE_MARKS = ["quota", "storage", "archive_full", "archive_low_disk"];

/** Reads an agent's error frame about media preparation as a code and a permanence. */
export function classifyMediaError(frame: { code?: unknown; message?: unknown }): MediaPrepareError {
  const code = typeof frame.code === "string" ? frame.code : "";
  const message = typeof frame.message === "string" ? frame.message : "";
  const text = `${code}:${message}`.toLowerCase();
  const has = (marks: readonly string[]) => marks.some((mark) => text.includes(mark));
  const permanent = has(PERMANENT_MARKS) || has(["archive_full", "archive_error", "archive_low_disk"]);
  let classified: string;
  if (has(ACCESS_MARKS)) classified = "media_access_denied";
  else if (has(STORAGE_MARKS)) classified = "media_storage_full";
  else if (text.includes("size")) classified = "media_file_too_large";
  else classified = message || code;
  return new MediaPrepareError(classified, permanent);
}

/** Asks the agent to get media ready in the background (agents offering "background_media_v1"). */
export function prepareBackgroundMedia(s: SocketCore, id: string, manifest: unknown): Promise<FrameOf<"media_prepared">> {
  if (!offers(s, "background_media_v1")) return Promise.reject(codeError("unsupported"));
  const req = s.newRequestId();
  return waitForAnswer<FrameOf<"media_prepared">>(s, {
    frame: { t: "media_prepare", req, id, manifest },
    timeoutMs: MEDIA_PREPARE_TIMEOUT_MS,
    timeoutCode: "media_prepare_timeout",
    disconnectedCode: "disconnected",
    judge: (event) => {
      if (event.type === "media_prepared" && reqOf(event) === req) return { answer: event.frame };
      if (event.type === "error" && reqOf(event) === req) return { error: classifyMediaError(event.frame) };
      return null;
    },
  });
}

/**
 * A status answer belongs to the request when its accepted and unknown ids together name exactly
 * the requested ids (repeats in the request do not matter).
 */
export function coversExactly(requested: readonly string[], frame: FrameOf<"msg_status_result">): boolean {
  const wanted = new Set(requested);
  const named = new Set([...frame.accepted, ...frame.unknown]);
  if (named.size !== wanted.size) return false;
  for (const id of named) if (!wanted.has(id)) return false;
  return true;
}

/** Which of the given message ids the agent has taken; error frames do not end it. */
export function requestMessageStatus(s: SocketCore, ids: string[]): Promise<FrameOf<"msg_status_result">> {
  const requested = [...ids];
  return waitForAnswer(s, {
    frame: { t: "msg_status", ids: requested },
    timeoutMs: MESSAGE_STATUS_TIMEOUT_MS,
    timeoutCode: "status_timeout",
    disconnectedCode: "status_disconnected",
    judge: (event) => (event.type === "msg_status_result" && coversExactly(requested, event.frame) ? { answer: event.frame } : null),
  });
}
