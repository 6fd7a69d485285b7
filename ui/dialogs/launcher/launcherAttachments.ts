// The quick launcher's attachment drafts (chosen files and screenshots), the screenshot request it
// sends the host, and its short-lived status note.
import type { Clock, TimerHandle } from "../../connection/platform/clock";
import { orFallback, type NativeBridge, type ScreenshotRecord } from "../../state/host/nativeBridge";
import type { ObjectUrlRegistry } from "../../state/media/objectUrls";
import type { AttachmentKind, ComposerAttachment } from "../../state/viewRecords";

export const SCREENSHOT_OUTSIDE_DESKTOP = "Скриншот области доступен в десктопном окне Orv (Orv Desktop). В браузере вставьте изображение через Cmd/Ctrl+V.";
export const SCREENSHOT_NO_ANSWER = "Не удалось сделать скриншот области";
export const SCREENSHOT_CANCELLED = "Захват области отменён";
export const SCREENSHOT_REFUSED = "Скриншот недоступен";
export const STATUS_NOTE_MS = 2800;

/** Where a draft's id and name come from: the time and a random source (fixed in tests). */
export interface DraftSource {
  now(): number;
  random(): number;
}

export const pageDraftSource: DraftSource = { now: () => Date.now(), random: () => Math.random() };

function draftId(prefix: string, source: DraftSource, nowMs: number): string {
  return `${prefix}-${nowMs}-${source.random().toString(36).slice(2, 7)}`;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** "Скриншот HH:MM:SS.png" in local time on a 24-hour clock. */
export function screenshotName(at: Date): string {
  return `Скриншот ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}:${twoDigits(at.getSeconds())}.png`;
}

export function kindOfType(mime: string): AttachmentKind {
  if (mime.startsWith("image/")) return "image";
  if (mime === "application/pdf") return "pdf";
  if (mime.startsWith("audio/")) return "audio";
  return "file";
}

export function fileDraft(file: File, source: DraftSource, urls: ObjectUrlRegistry): ComposerAttachment {
  const mime = file.type || "application/octet-stream";
  const draft: ComposerAttachment = {
    id: draftId("file", source, source.now()),
    file,
    name: file.name || "Вложение",
    mime,
    sizeBytes: file.size,
    kind: kindOfType(mime),
  };
  if (mime.startsWith("image/")) draft.previewUrl = urls.create(file);
  return draft;
}

/** The draft of a capture the host answered with ok true. */
export function screenshotDraft(answer: ScreenshotRecord, source: DraftSource): ComposerAttachment {
  const nowMs = source.now();
  const mime = answer.mime || "image/png";
  const draft: ComposerAttachment = {
    id: draftId("shot", source, nowMs),
    name: screenshotName(new Date(nowMs)),
    mime,
    sizeBytes: answer.sizeBytes ?? 0,
    kind: "image",
  };
  if (answer.sha256 !== undefined) draft.sha256 = answer.sha256;
  if (answer.path !== undefined) draft.localPath = answer.path;
  const preview = answer.base64Preview;
  if (preview) draft.previewUrl = preview.startsWith("data:") ? preview : `data:${mime};base64,${preview}`;
  return draft;
}

type ScreenshotBridge = Pick<NativeBridge, "isNativeHost" | "call">;

const settled = (answer: ScreenshotRecord | null | undefined): boolean => answer?.ok === true || answer?.cancelled === true;

/**
 * Asks the host for a region, as a selection first and as a region when the host does not know that
 * mode. This host offers neither (it answers "Region selection unavailable on Windows"), so after a
 * refused region the whole screen is taken, as the workspace's composer does.
 */
export async function captureRegionScreenshot(bridge: ScreenshotBridge): Promise<ScreenshotRecord> {
  if (!bridge.isNativeHost()) return { ok: false, cancelled: false, error: SCREENSHOT_OUTSIDE_DESKTOP };
  const capture = (mode: string) => orFallback(bridge.call("capture_screenshot", { mode }));
  const first = await capture("selection");
  if (first && settled(first)) return first;
  if (!/unknown screenshot mode/i.test(first?.error ?? "")) return first ?? { ok: false, error: SCREENSHOT_NO_ANSWER };
  const region = await capture("region");
  if (region && settled(region)) return region;
  const whole = await capture("full");
  return whole ?? region ?? first ?? { ok: false, error: SCREENSHOT_NO_ANSWER };
}

/** The note a finished capture leaves; none for a capture that gave a picture. */
export function screenshotNote(answer: ScreenshotRecord): string | null {
  if (answer.cancelled === true) return SCREENSHOT_CANCELLED;
  if (answer.ok !== true) return answer.error || SCREENSHOT_REFUSED;
  return null;
}

/** A note that clears itself `STATUS_NOTE_MS` after it was shown; a newer note replaces it with its own full time. */
export class StatusNote {
  private text: string | null = null;
  private timer: TimerHandle | null = null;

  constructor(
    private readonly clock: Clock,
    private readonly onChange: (text: string | null) => void,
  ) {}

  get current(): string | null {
    return this.text;
  }

  show(text: string): void {
    this.set(text);
    this.cancel();
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      if (this.text === text) this.set(null);
    }, STATUS_NOTE_MS);
  }

  /** Forgets the pending clear (the page that shows the note is going away); a later `show` works as before. */
  cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private set(text: string | null): void {
    this.text = text;
    this.onChange(text);
  }
}
