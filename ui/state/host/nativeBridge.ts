// The host as the screens reach it (the one module they take it from): host detection, the typed
// command call (`call`: the host's answer, or a rejection carrying its text) and the same call that
// never fails (`invokeNative`: a failure is logged and the caller's fallback answered), event
// subscriptions, clipboard copy, the screenshot request and the tray summary.
import type { HostArgs, HostCallArgs, HostCommand, HostInvoke, HostResult, ScreenshotRecord, TrayStatusSummary } from "../../connection/platform/hostTypes";
import type { HostBridge } from "./hostBridge";
import { hostBridge } from "./hostBridge";

export type { ScreenshotRecord, TrayStatusSummary } from "../../connection/platform/hostTypes";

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
  /** The host's answer; a rejection with the host's text when the command fails (or outside the host). */
  call: HostInvoke;
  /** The host's answer; undefined outside the host or when the command fails. */
  invokeNative<C extends HostCommand>(command: C, ...args: HostCallArgs<C>): Promise<HostResult<C> | undefined>;
  /** The host's answer; `fallback` outside the host or when the command fails. */
  invokeNative<C extends HostCommand, F>(command: C, args: HostCallArgs<C>[0], fallback: F): Promise<HostResult<C> | F>;
  listenNative<P = unknown>(event: string, handler: (payload: P) => void): () => void;
  copyText(text: string): Promise<boolean>;
  requestScreenshot(): Promise<ScreenshotRecord>;
  updateTrayStatus(summary: TrayStatusSummary): Promise<void>;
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

  async function invokeNative<C extends HostCommand, F>(command: C, args?: HostArgs<C>, fallback?: F): Promise<HostResult<C> | F | undefined> {
    if (!bridge.present()) return fallback;
    try {
      return await bridge.invoke<HostCommand>(command, args ?? {});
    } catch (error) {
      log.warn(`${TAG} invoke("${command}") failed:`, error);
      return fallback;
    }
  }

  function listenNative<P>(event: string, handler: (payload: P) => void): () => void {
    if (!bridge.present()) return () => {};
    let disposed = false;
    let stop: (() => void) | null = null;
    let subscription: Promise<() => void>;
    try {
      subscription = bridge.listen(event, (record) => {
        if (!disposed) handler(record.payload as P);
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
    const answer = await invokeNative("capture_screenshot", { mode: "full" }, { ok: false, error: SCREENSHOT_UNAVAILABLE });
    return answer ?? { ok: false, error: SCREENSHOT_FAILED };
  }

  async function updateTrayStatus(summary: TrayStatusSummary): Promise<void> {
    await invokeNative("update_tray_status", { summary });
  }

  return {
    isNativeHost,
    call: bridge.invoke,
    invokeNative: invokeNative as NativeBridge["invokeNative"],
    listenNative,
    copyText,
    requestScreenshot,
    updateTrayStatus,
  };
}

/** The helpers over this page's own window. */
export const nativeBridge: NativeBridge = createNativeBridge(hostBridge);

export const isNativeHost = (): boolean => nativeBridge.isNativeHost();
export const invokeNative: NativeBridge["invokeNative"] = nativeBridge.invokeNative;
export const listenNative = <P = unknown>(event: string, handler: (payload: P) => void) => nativeBridge.listenNative<P>(event, handler);
export const copyText = (text: string) => nativeBridge.copyText(text);
export const requestScreenshot = () => nativeBridge.requestScreenshot();
export const updateTrayStatus = (summary: TrayStatusSummary) => nativeBridge.updateTrayStatus(summary);

/** The host's answer, or a rejection carrying exactly its message text. */
export const hostInvoke: HostInvoke = nativeBridge.call;
export { rejectionText } from "./hostBridge";
