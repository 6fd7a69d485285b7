// The raw host bridge: command calls through the page's script-message handler (a promise of the
// answer, or a rejection carrying the host's message text) and host events delivered as DOM events.
// The host holds a window's events until its page says it listens; that signal goes out once, with
// the first subscription. Every call is posted synchronously, so commands reach the host in the order
// they are issued.
import type { HostFileReader } from "../../connection/platform/fileBytes";
import type { HostCommand, HostEventRecord, HostInvoke, HostListen } from "../../connection/platform/hostTypes";
import { isRecord } from "../../connection/protocol/isRecord";

export const HOST_HANDLER_NAME = "orv";
export const HOST_EVENT_TYPE = "orv-host-event";
export const LISTEN_SIGNAL_COMMAND = "__orv_listen";
export const HOST_UNAVAILABLE = "native host unavailable";

/** How long a command may take before the page stops waiting for its answer, unless listed below. */
export const DEFAULT_COMMAND_TIMEOUT_MS = 30_000;

/**
 * Commands with their own time-out: null where a person answers (a file dialog stays open as long
 * as they like, and the host answers when it closes), longer where the host reads a whole file.
 */
export const COMMAND_TIMEOUT_MS = {
  "plugin:dialog|open": null,
  save_artifact_file: null,
  hash_file_sha256: 10 * 60_000,
  capture_screenshot: 120_000,
  audio_loopback_test: 60_000,
} as const satisfies Partial<Record<HostCommand, number | null>>;

/** The page's time-out of a command in ms; null: none. */
export function commandTimeoutMs(command: string): number | null {
  const listed: Readonly<Record<string, number | null>> = COMMAND_TIMEOUT_MS;
  return Object.hasOwn(listed, command) ? listed[command]! : DEFAULT_COMMAND_TIMEOUT_MS;
}

/** The message of a command that got no answer within its time-out. */
export function commandTimeoutText(command: string, timeoutMs: number): string {
  return `host command "${command}" got no answer within ${timeoutMs} ms`;
}

export interface HostCommandMessage {
  cmd: string;
  args: Record<string, unknown>;
}

export interface HostMessageHandler {
  postMessage(message: HostCommandMessage): Promise<unknown>;
  /** This run's key of the host's raw file bytes, where the host serves them. */
  fileBytesKey?: unknown;
}

/** The part of a page window the bridge touches. */
export interface HostWindow {
  webkit?: { messageHandlers?: Record<string, HostMessageHandler | undefined> };
  /** The host's page extension's file reader, where the host loads it. */
  orvFileBytes?: { read?: unknown };
  addEventListener(type: string, listener: (event: Event) => void): void;
}

export interface HostBridge {
  /** Whether the host's command handler is present in the page. */
  present(): boolean;
  /** The key of the host's raw file bytes, or undefined where the host serves none. */
  fileBytesKey(): string | undefined;
  /** The page extension's file reader, or undefined where there is none. */
  fileReader(): HostFileReader | undefined;
  invoke: HostInvoke;
  listen: HostListen;
}

/** The text of a rejection, whatever form the page gave it. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  const message = (reason as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" ? message : String(reason);
}

/** The answer, or a rejection naming the command once its time-out passes without one. */
function withTimeout(answer: Promise<unknown>, command: string): Promise<unknown> {
  const timeoutMs = commandTimeoutMs(command);
  if (timeoutMs === null) return answer;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(commandTimeoutText(command, timeoutMs))), timeoutMs);
  });
  return Promise.race([answer, late]).finally(() => clearTimeout(timer));
}

export function createHostBridge(currentWindow: () => HostWindow | undefined): HostBridge {
  const subscriptions = new Map<string, Set<(record: HostEventRecord) => void>>();
  let domListenerOn: HostWindow | undefined;
  let listening: Promise<unknown> | null = null;

  const handler = (): HostMessageHandler | undefined => {
    const candidate = currentWindow()?.webkit?.messageHandlers?.[HOST_HANDLER_NAME];
    return typeof candidate?.postMessage === "function" ? candidate : undefined;
  };

  const post = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const target = handler();
    if (!target) return Promise.reject(new Error(HOST_UNAVAILABLE));
    try {
      const answer = Promise.resolve(target.postMessage({ cmd, args })).catch((reason: unknown) => {
        throw new Error(rejectionText(reason));
      });
      return withTimeout(answer, cmd);
    } catch (reason) {
      // A message the page cannot hand over (an argument that cannot be cloned) fails like a command.
      return Promise.reject(new Error(rejectionText(reason)));
    }
  };

  const deliver = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (!isRecord(detail) || typeof detail.event !== "string") return;
    const handlers = subscriptions.get(detail.event);
    if (!handlers) return;
    const record: HostEventRecord = { event: detail.event, payload: detail.payload };
    for (const each of [...handlers]) {
      try {
        each(record);
      } catch (error) {
        console.error(`[hostBridge] handler of "${detail.event}" failed:`, error);
      }
    }
  };

  // The one place the host's answer becomes the type the command map gives it.
  const invoke = ((command: unknown, args: unknown = {}) => {
    if (typeof command !== "string" || command === "") return Promise.reject(new TypeError("command must be a non-empty string"));
    if (!isRecord(args)) return Promise.reject(new TypeError("args must be an object"));
    return post(command, args);
  }) as HostInvoke;

  const subscribe: HostListen = (event, eventHandler) => {
    const win = currentWindow();
    if (!win || !handler()) return Promise.reject(new Error(HOST_UNAVAILABLE));
    if (domListenerOn !== win) {
      win.addEventListener(HOST_EVENT_TYPE, deliver);
      domListenerOn = win;
    }
    // Registered before the host is told we listen, so no event it flushes can be missed.
    const entry = (record: HostEventRecord) => eventHandler(record);
    const handlers = subscriptions.get(event) ?? new Set();
    handlers.add(entry);
    subscriptions.set(event, handlers);
    const drop = () => {
      handlers.delete(entry);
      if (handlers.size === 0 && subscriptions.get(event) === handlers) subscriptions.delete(event);
    };
    if (!listening) {
      const signal = post(LISTEN_SIGNAL_COMMAND, {});
      listening = signal;
      signal.catch(() => {
        if (listening === signal) listening = null;
      });
    }
    return listening.then(
      () => drop,
      (reason: unknown) => {
        drop();
        throw reason;
      },
    );
  };

  const listen: HostListen = (event, eventHandler) => {
    if (typeof event !== "string" || event === "") return Promise.reject(new TypeError("event must be a non-empty string"));
    if (typeof eventHandler !== "function") return Promise.reject(new TypeError("handler must be a function"));
    try {
      return subscribe(event, eventHandler);
    } catch (reason) {
      return Promise.reject(reason);
    }
  };

  const fileBytesKey = () => {
    const key = handler()?.fileBytesKey;
    return typeof key === "string" && key !== "" ? key : undefined;
  };

  const fileReader = (): HostFileReader | undefined => {
    const reader = currentWindow()?.orvFileBytes;
    return typeof reader?.read === "function" ? (reader as HostFileReader) : undefined;
  };

  return { present: () => handler() !== undefined, fileBytesKey, fileReader, invoke, listen };
}

/** The bridge of this page's own window. */
export const hostBridge: HostBridge = createHostBridge(() => globalThis as unknown as HostWindow);
