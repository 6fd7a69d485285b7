// The host as the screens reach it: host detection, the one typed command call (`call`: the host's
// answer, or a rejection carrying its text; `orFallback` turns that into an answer that never fails
// where the caller has one to use instead), event subscriptions, clipboard copy, the screenshot
// request, the tray summary and the address of a stored picture. Each window's page makes one
// `NativeBridge` over its raw bridge (`ui/app/pageSingletons.ts`) and hands it to its screens
// (`ui/kit/hostContext.ts`) and to the modules they call; nothing here holds a bridge of its own.
import type { HostCommand, HostEvent, HostEvents, HostInvoke, ScreenshotRecord, TrayStatusSummary } from "../../connection/platform/hostTypes";
import { HOST_UNAVAILABLE, type HostBridge } from "./hostBridge";
import { hostPictureAddress } from "./hostPictures";

export type { ScreenshotRecord, TrayStatusSummary } from "../../connection/platform/hostTypes";
export { rejectionText } from "./hostBridge";

const TAG = "[nativeBridge]";

export const SCREENSHOT_OUTSIDE_HOST = "Скриншот области доступен в окне Orv Desktop. В браузере вставьте изображение через Cmd/Ctrl+V.";
export const SCREENSHOT_UNAVAILABLE = "Команда capture_screenshot недоступна";
export const SCREENSHOT_FAILED = "Не удалось сделать скриншот";

interface ClipboardLike {
  writeText?(text: string): Promise<void>;
}

/** The page services the helpers use beside the host bridge; tests pass their own. */
export interface NativeBridgeEnvironment {
  clipboard?: () => ClipboardLike | undefined;
  document?: () => Document | undefined;
  console?: Pick<Console, "warn">;
}

export interface NativeBridge {
  isNativeHost(): boolean;
  /**
   * The host's answer; a rejection with the host's text when the command fails (or outside the host,
   * where nothing is posted). The rejection names its command (`HostCallFailure`).
   */
  call: HostInvoke;
  /** Listens to one of the host's events; the payload has the type the events map gives it. */
  listenNative<E extends HostEvent>(event: E, handler: (payload: HostEvents[E]) => void): () => void;
  copyText(text: string): Promise<boolean>;
  requestScreenshot(): Promise<ScreenshotRecord>;
  updateTrayStatus(summary: TrayStatusSummary): Promise<void>;
  /** The host's address of a picture stored as a file of this computer; undefined where the host serves none. */
  pictureAddress(path: string): string | undefined;
}

/** A failed host call: the host's message text, and the command it answered. */
export class HostCallFailure extends Error {
  constructor(
    message: string,
    readonly command: string,
    /** Whether the page runs outside the host, so nothing was posted. */
    readonly outsideHost: boolean,
  ) {
    super(message);
    this.name = "HostCallFailure";
  }
}

/**
 * A call's answer, or `fallback` when it fails: at once and silently outside the host, with one
 * warning naming the command when the host refuses it or the message cannot be posted.
 */
export async function orFallback<T, F = undefined>(answer: Promise<T>, fallback?: F, log: Pick<Console, "warn"> = console): Promise<T | F> {
  try {
    return await answer;
  } catch (error) {
    if (error instanceof HostCallFailure && error.outsideHost) return fallback as F;
    const command = error instanceof HostCallFailure ? error.command : "?";
    log.warn(`${TAG} invoke("${command}") failed:`, error);
    return fallback as F;
  }
}

const pageGlobals = globalThis as { navigator?: { clipboard?: ClipboardLike }; document?: Document };

/** Copies through a hidden, off-screen text field and the page's copy command. */
function copyThroughField(doc: Document, text: string): boolean {
  const field = doc.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.left = "-9999px";
  field.style.top = "0";
  field.style.opacity = "0";
  (doc.body ?? doc.documentElement).appendChild(field);
  try {
    field.focus();
    field.select();
    field.setSelectionRange(0, text.length);
    return doc.execCommand("copy") === true;
  } finally {
    field.remove();
  }
}

export function createNativeBridge(bridge: HostBridge, environment: NativeBridgeEnvironment = {}): NativeBridge {
  const log = environment.console ?? console;
  const clipboard = environment.clipboard ?? (() => pageGlobals.navigator?.clipboard);
  const pageDocument = environment.document ?? (() => pageGlobals.document);

  const isNativeHost = () => bridge.present();

  const call = ((command: HostCommand, args: unknown = {}) => {
    if (!bridge.present()) return Promise.reject(new HostCallFailure(HOST_UNAVAILABLE, command, true));
    return bridge.invoke<HostCommand>(command, args as never).catch((error: unknown) => {
      throw new HostCallFailure(error instanceof Error ? error.message : String(error), command, false);
    });
  }) as HostInvoke;

  function listenNative<E extends HostEvent>(event: E, handler: (payload: HostEvents[E]) => void): () => void {
    if (!bridge.present()) return () => {};
    let disposed = false;
    let stop: (() => void) | null = null;
    let subscription: Promise<() => void>;
    try {
      subscription = bridge.listen(event, (record) => {
        // The one place the host's payload becomes the type the events map gives it.
        if (!disposed) handler(record.payload as HostEvents[E]);
      });
    } catch (error) {
      subscription = Promise.reject(error);
    }
    subscription.then(
      (end) => {
        if (disposed) end();
        else stop = end;
      },
      (error: unknown) => log.warn(`${TAG} listen("${event}") failed:`, error),
    );
    return () => {
      disposed = true;
      const end = stop;
      stop = null;
      end?.();
    };
  }

  async function copyText(text: string): Promise<boolean> {
    try {
      const target = clipboard();
      if (typeof target?.writeText === "function") {
        await target.writeText(text);
        return true;
      }
    } catch {
      // Refused or unavailable: the hidden field below may still work.
    }
    const doc = pageDocument();
    if (!doc) return false;
    try {
      return copyThroughField(doc, text);
    } catch {
      return false;
    }
  }

  async function requestScreenshot(): Promise<ScreenshotRecord> {
    if (!bridge.present()) return { ok: false, cancelled: false, error: SCREENSHOT_OUTSIDE_HOST };
    const answer = await orFallback(call("capture_screenshot", { mode: "full" }), { ok: false, error: SCREENSHOT_UNAVAILABLE }, log);
    return answer ?? { ok: false, error: SCREENSHOT_FAILED };
  }

  async function updateTrayStatus(summary: TrayStatusSummary): Promise<void> {
    await orFallback(call("update_tray_status", { summary }), undefined, log);
  }

  return {
    isNativeHost,
    call,
    listenNative,
    copyText,
    requestScreenshot,
    updateTrayStatus,
    pictureAddress: (path) => hostPictureAddress(path, bridge),
  };
}
