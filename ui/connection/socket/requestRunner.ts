// How one entry of the request table (requestKinds.ts) runs on a connection, and the checks of the
// awaited requests' answers. A sent request builds its frame (a bad argument throws and writes
// nothing) and writes it. An awaited request fails at once when the agent does not offer it or the
// connection is not connected, settles once on the first answer its check accepts (or an error
// frame its entry reads as a failure), and fails when the connection leaves "connected" or the time
// runs out; late answers change nothing.
import type { ClientFrame, FrameOf } from "../protocol/frames";
import type { HeardType } from "../protocol/inboundFrames";
import type { SocketCore } from "./socketCore";
import { codeError, type SocketEvent } from "../socketTypes";
import { numberOf, type AnyRequest, type AwaitedRequest, type FrameContext } from "./requestKinds";

export const ARCHIVE_PAGE_TIMEOUT_MS = 30000;
export const MEDIA_PREPARE_TIMEOUT_MS = 15000;
export const MESSAGE_STATUS_TIMEOUT_MS = 10000;

/** What the request operations use of a connection. */
export type RequestSocket = Pick<SocketCore, "newRequestId" | "clock" | "getWelcome" | "send" | "sendSecret" | "clearCacheTimer" | "subscribe">;

function contextOf(s: RequestSocket): FrameContext {
  return {
    newRequestId: () => s.newRequestId(),
    now: () => s.clock.now(),
    offers: (feature) => {
      const features = s.getWelcome()?.features;
      return Array.isArray(features) && features.includes(feature);
    },
  };
}

/** Runs one entry with the caller's arguments: nothing, the frame's id, or the awaited answer. */
export function runRequest(s: RequestSocket, entry: AnyRequest, args: unknown[]): void | string | Promise<unknown> {
  const context = contextOf(s);
  if (entry.kind === "awaited") return awaitAnswer(s, context, entry, args);
  const frame = entry.frame(context, ...(args as never));
  if (entry.secret?.(frame)) s.sendSecret(frame);
  else s.send(frame);
  if (entry.resetsCache?.(frame)) s.clearCacheTimer();
  return entry.kind === "numbered" ? numberOf(frame) : undefined;
}

/** Puts a method per entry on a prototype, each running its entry on `this`. */
export function installRequests(prototype: object, table: Readonly<Record<string, AnyRequest>>): void {
  for (const [name, entry] of Object.entries(table)) {
    Object.defineProperty(prototype, name, {
      configurable: true,
      writable: true,
      value: function (this: RequestSocket, ...args: unknown[]) {
        return runRequest(this, entry, args);
      },
    });
  }
}

type Awaited = AwaitedRequest<never, ClientFrame, HeardType, string>;

function awaitAnswer(s: RequestSocket, context: FrameContext, entry: Awaited, args: unknown[]): Promise<unknown> {
  if (entry.feature && !context.offers(entry.feature.name)) return Promise.reject(codeError(entry.feature.unsupportedCode));
  let sent: ClientFrame;
  try {
    sent = entry.frame(context, ...(args as never));
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : codeError(String(error)));
  }
  return new Promise<unknown>((resolve, reject) => {
    let settled = false;
    let timer: unknown = null;
    let unsubscribe: (() => void) | null = null;
    const settle = (verdict: { answer: unknown } | { error: Error }) => {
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
        settle({ error: codeError(entry.disconnectedCode) });
        return;
      }
      const verdict = judge(entry, sent, event);
      if (verdict) settle(verdict);
    });
    if (settled) {
      unsubscribe();
      return;
    }
    timer = s.clock.setTimeout(() => settle({ error: codeError(entry.timeoutCode) }), entry.timeoutMs);
    try {
      s.send(sent);
    } catch (error) {
      settle({ error: error instanceof Error ? error : codeError(String(error)) });
    }
  });
}

/** What one event means to an awaited request: nothing yet, its answer, or its failure. */
function judge(entry: Awaited, sent: ClientFrame, event: SocketEvent): { answer: unknown } | { error: Error } | null {
  if (event.type === "error") {
    const error = entry.failure?.(event.frame, sent) ?? null;
    return error ? { error } : null;
  }
  if (event.type === entry.answer && "frame" in event && entry.matches(event.frame as FrameOf<HeardType>, sent)) return { answer: event.frame };
  return null;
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
