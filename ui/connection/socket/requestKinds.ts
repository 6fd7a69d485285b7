// The three kinds of request an agent is sent, as entries of the request table (agentRequests.ts):
// "told" sends its frame and returns nothing, "numbered" returns the id its frame carries (the req,
// else the id), "awaited" waits for the answer frame its check accepts, under a time limit. Each
// entry builds its frame from the caller's arguments; the types below derive from the table the
// connection's methods and the controller's commands (one agent's request, its id first).
import type { ClientFrame, FrameOf } from "../protocol/frames";
import type { HeardType } from "../protocol/inboundFrames";
import type { ErrorFrame } from "../socketTypes";

/** What a frame builder may read of its connection. */
export interface FrameContext {
  /** A fresh request id. */
  newRequestId(): string;
  /** Milliseconds since the epoch on the connection's clock. */
  now(): number;
  /** Whether the agent's welcome lists the feature. */
  offers(feature: string): boolean;
}

/** What a sent frame may also ask of its connection. */
export interface SendOptions<F extends ClientFrame, N extends string> {
  /** The frame carries a password: it travels only sealed or over TLS. */
  secret?(frame: F): boolean;
  /** The frame starts the agent's prompt cache afresh (a new session, another model). */
  resetsCache?(frame: F): boolean;
  /** The controller's command that sends it for one agent, when the screens send it as it stands. */
  command?: N;
}

export interface ToldRequest<A extends unknown[], F extends ClientFrame, N extends string> extends SendOptions<F, N> {
  kind: "told";
  /** Builds the frame from the caller's arguments; a bad argument throws before anything goes out. */
  frame(c: FrameContext, ...args: A): F;
}

export interface NumberedRequest<A extends unknown[], F extends ClientFrame, N extends string> extends SendOptions<F, N> {
  kind: "numbered";
  /** Builds the frame from the caller's arguments; a bad argument throws before anything goes out. */
  frame(c: FrameContext, ...args: A): F;
}

export interface AwaitedRequest<A extends unknown[], F extends ClientFrame, T extends HeardType, N extends string> {
  kind: "awaited";
  /** Builds the frame from the caller's arguments; a bad argument throws before anything goes out. */
  frame(c: FrameContext, ...args: A): F;
  /** The feature the agent's welcome must list; else the request fails at once with its code. */
  feature?: { name: string; unsupportedCode: string };
  /** The answer's frame type, and whether an answer of that type is the one to this frame. */
  answer: T;
  matches(answer: FrameOf<T>, sent: F): boolean;
  /** What an error frame about this request fails it with; without it, error frames change nothing. */
  failure?(error: ErrorFrame, sent: F): Error | null;
  timeoutMs: number;
  timeoutCode: string;
  /** The failure when the connection is not, or stops being, connected. */
  disconnectedCode: string;
  command?: N;
}

export function told<A extends unknown[], F extends ClientFrame, const N extends string = never>(
  frame: (c: FrameContext, ...args: A) => F,
  options: SendOptions<F, N> = {},
): ToldRequest<A, F, N> {
  return { kind: "told", frame, ...options };
}

export function numbered<A extends unknown[], F extends ClientFrame, const N extends string = never>(
  frame: (c: FrameContext, ...args: A) => F,
  options: SendOptions<F, N> = {},
): NumberedRequest<A, F, N> {
  return { kind: "numbered", frame, ...options };
}

export function awaited<A extends unknown[], F extends ClientFrame, T extends HeardType, const N extends string = never>(
  entry: Omit<AwaitedRequest<A, F, T, N>, "kind">,
): AwaitedRequest<A, F, T, N> {
  return { kind: "awaited", ...entry };
}

/** Any entry of a request table, whatever its arguments and frames. */
export type AnyRequest =
  ToldRequest<never, ClientFrame, string> | NumberedRequest<never, ClientFrame, string> | AwaitedRequest<never, ClientFrame, HeardType, string>;

/** The `req` member of a frame, when it has one. */
export function reqOf(frame: object): unknown {
  return (frame as { req?: unknown }).req;
}

/** An answer that names the sent frame's req. */
export function sameReq(answer: object, sent: object): boolean {
  return reqOf(answer) === reqOf(sent);
}

/** The id a numbered request returns: its frame's req, else its id. */
export function numberOf(frame: ClientFrame): string {
  const req = reqOf(frame);
  return typeof req === "string" ? req : String((frame as { id?: unknown }).id);
}

/** The method a connection offers for one entry. */
export type RequestMethod<E> =
  E extends ToldRequest<infer A, infer _F, infer _N>
    ? (...args: A) => void
    : E extends NumberedRequest<infer A, infer _F, infer _N>
      ? (...args: A) => string
      : E extends AwaitedRequest<infer A, infer _F, infer T, infer _N>
        ? (...args: A) => Promise<FrameOf<T>>
        : never;

export type RequestMethods<Table> = { [K in keyof Table]: RequestMethod<Table[K]> };

/** The controller's command of an entry that names one: the agent's id, then the request's arguments. */
type CommandMethod<E> =
  E extends AwaitedRequest<infer A, infer _F, infer T, infer _N>
    ? (agentId: string, ...args: A) => Promise<FrameOf<T>>
    : E extends ToldRequest<infer A, infer _F, infer _N> | NumberedRequest<infer A, infer _F, infer _N>
      ? (agentId: string, ...args: A) => void
      : never;

type CommandName<E> = E extends { command?: infer N } ? Exclude<N, undefined> : never;

export type CommandMethods<Table> = { [K in keyof Table as CommandName<Table[K]> & string]: CommandMethod<Table[K]> };
