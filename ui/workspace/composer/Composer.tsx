// The message input at the foot of the workspace: the active agent's draft and attachments, the
// quote being answered, the tools (file, screenshot, live voice) and the send or stop button.
import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import type { FilePort } from "../../connection/platform/platformPorts";
import { useHost } from "../../kit/hostContext";
import type { ComposerAttachment } from "../../state/viewRecords";
import { attachmentsFromFiles, hostFileAttachments, screenshotAttachment } from "./composerAttachments";
import { filesFromDataTransfer, routeDroppedFiles, type DroppedFile } from "./fileDrops";
import { CameraIcon, CrossIcon, DocumentIcon, PaperclipIcon, PhoneIcon, SendIcon, StopIcon } from "../../kit/lineIcons";
import type { ReplyTarget } from "../../state/viewRecords";
import { ThemedIcon } from "../../kit/ThemedIcon";
import { formatFileSize } from "../../kit/labels";

export const COMPOSER_ERROR_MS = 3200;
export const COMPOSER_MIN_HEIGHT_PX = 40;
export const COMPOSER_MAX_HEIGHT_PX = 200;
export const DEFAULT_PLACEHOLDER = "Напишите сообщение агенту... (Cmd/Ctrl+V для вставки скриншота)";

export interface ComposerProps {
  value: string;
  onChange: (text: string) => void;
  attachments: readonly ComposerAttachment[];
  onAddAttachments: (list: ComposerAttachment[]) => void;
  onRemoveAttachment: (id: string) => void;
  replyTo: ReplyTarget | null;
  onCancelReply: () => void;
  onReplyToLastMessage: () => void;
  onSend: () => void;
  onStopStreaming?: () => void;
  isStreaming?: boolean;
  enterToSend?: boolean;
  iconStyle: string;
  liveVoiceActive?: boolean;
  onToggleLiveVoice?: () => void;
  onCaptureScreenshot?: () => Promise<unknown> | void;
  onDropFiles?: (files: DroppedFile[]) => void;
  placeholder?: string;
  /** The host's file dialog and reader; without them the page's own file chooser is used. */
  hostFiles?: HostFiles;
}

export type HostFiles = Pick<FilePort, "pickFiles" | "readChunk" | "readBytes">;

/** The can-send rule: a draft with something besides white space, or at least one attachment. */
export function canSend(value: string, attachments: readonly unknown[]): boolean {
  return value.trim() !== "" || attachments.length > 0;
}

/** Whether an Enter press is the send combination under the setting. */
export function isSendCombination(event: Pick<KeyboardEvent, "key" | "shiftKey" | "metaKey" | "ctrlKey">, enterToSend: boolean): boolean {
  if (event.key !== "Enter") return false;
  const cmd = event.metaKey || event.ctrlKey;
  return enterToSend ? !event.shiftKey && !cmd : cmd;
}

/**
 * Fits the field to its lines (the placeholder's, while it is empty), between the least and most height.
 * It scrolls only past the most height: WebKit rounds the lines' height and would otherwise show a
 * scrollbar on a field its content fits. The field is measured at its least height; meanwhile the
 * composer keeps its height, so that the stream above it is never laid out taller for that moment
 * (the browser would pull a stream at its bottom up by as much, and tell of it as a scroll).
 */
function fitFieldHeight(element: HTMLTextAreaElement): void {
  const box = element.parentElement;
  if (box !== null) box.style.minHeight = `${box.getBoundingClientRect().height}px`;
  element.style.height = "auto";
  const contentPx = element.scrollHeight;
  element.style.height = `${Math.min(COMPOSER_MAX_HEIGHT_PX, Math.max(COMPOSER_MIN_HEIGHT_PX, contentPx))}px`;
  element.style.overflowY = contentPx > COMPOSER_MAX_HEIGHT_PX ? "auto" : "hidden";
  box?.style.removeProperty("min-height");
}

export function Composer(props: ComposerProps) {
  const { value, attachments, replyTo, onAddAttachments } = props;
  const host = useHost();
  const enterToSend = props.enterToSend ?? true;
  const hint = enterToSend ? "Enter — отправить · Shift+Enter — строка · ↑ — ответ" : "⌘Enter — отправить · Enter — строка";
  const field = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [error, setError] = useState<string | null>(null);
  const errorTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sendable = canSend(value, attachments);

  useEffect(() => () => clearTimeout(errorTimer.current), []);

  useLayoutEffect(() => {
    if (field.current) fitFieldHeight(field.current);
  }, [value]);

  // A new width wraps the text, or the placeholder of an empty field, onto other lines: the height
  // follows, so that a narrower window neither cuts the placeholder nor leaves a draft too short.
  useEffect(() => {
    const element = field.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth === width) return;
      width = element.clientWidth;
      fitFieldHeight(element);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (replyTo) field.current?.focus();
  }, [replyTo]);

  const showError = (text: string) => {
    setError(text);
    clearTimeout(errorTimer.current);
    errorTimer.current = setTimeout(() => setError((shown) => (shown === text ? null : shown)), COMPOSER_ERROR_MS);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229) return;
    if (event.key === "ArrowUp" && !event.shiftKey && !event.altKey && !event.metaKey && !event.ctrlKey && value.trim() === "") {
      event.preventDefault();
      props.onReplyToLastMessage();
      return;
    }
    if (isSendCombination(event, enterToSend)) {
      event.preventDefault();
      if (sendable) props.onSend();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const data = event.clipboardData;
    let files = Array.from(data?.files ?? []);
    if (files.length === 0) {
      files = Array.from(data?.items ?? [])
        .filter((item) => item.kind === "file")
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
    }
    if (files.length === 0) return;
    event.preventDefault();
    onAddAttachments(attachmentsFromFiles(files));
  };

  const pickFiles = async () => {
    // In the native host the host's dialog gives paths, which the controller uploads without the
    // inline size limit; the page's own chooser gives file handles.
    const files = props.hostFiles;
    if (!host.isNativeHost() || !files) {
      fileInput.current?.click();
      return;
    }
    const paths = await files.pickFiles().catch(() => [] as string[]);
    if (paths.length > 0) onAddAttachments(await hostFileAttachments(paths, (p, o, l) => files.readChunk(p, o, l)));
  };

  const takeScreenshot = async () => {
    if (props.onCaptureScreenshot) {
      await props.onCaptureScreenshot();
      return;
    }
    const result = await host.requestScreenshot();
    const shot = screenshotAttachment(result);
    if (shot) onAddAttachments([shot]);
    else if (result.error && !result.cancelled) showError(result.error);
  };

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const files = filesFromDataTransfer(event.dataTransfer);
    if (files.length === 0) return;
    if (props.onDropFiles) props.onDropFiles(files);
    else {
      const now = Date.now();
      const { attachments: dropped } = routeDroppedFiles({ zone: "chat-area", activeAgentId: "" }, files, () => now);
      onAddAttachments(dropped.map((a, i) => ({ ...a, id: `drop-${now}-${i}` })));
    }
  };

  return (
    <div className="orv-composer-wrap" onDragOver={onDragOver} onDrop={onDrop}>
      <div className="orv-composer">
        {replyTo ? (
          <div className="orv-composer-quote">
            <span className="orv-composer-quote-text">↩ Ответ: {replyTo.preview}</span>
            <button type="button" className="orv-search-nav-btn" title="Отменить цитату (Esc)" aria-label="Отменить цитату" onClick={props.onCancelReply}>
              <CrossIcon size={14} />
            </button>
          </div>
        ) : null}
        {attachments.length > 0 ? (
          <div className="orv-composer-attachments">
            {attachments.map((a) => (
              <span key={a.id} className="orv-composer-att-pill">
                {a.kind === "image" && a.previewUrl ? (
                  <img src={a.previewUrl} alt={a.name} width={28} height={28} />
                ) : (
                  <DocumentIcon size={14} color="var(--orv-accent)" aria-hidden="true" />
                )}
                <span className="orv-composer-att-name" title={a.name}>
                  {a.name}
                </span>
                {a.sizeBytes > 0 ? <span className="orv-composer-att-size">{formatFileSize(a.sizeBytes)}</span> : null}
                <button type="button" className="orv-search-nav-btn" aria-label={`Удалить ${a.name}`} onClick={() => props.onRemoveAttachment(a.id)}>
                  <CrossIcon size={13} />
                </button>
              </span>
            ))}
          </div>
        ) : null}
        <textarea
          ref={field}
          className="orv-composer-textarea"
          rows={1}
          aria-label="Поле ввода сообщения"
          placeholder={props.placeholder ?? DEFAULT_PLACEHOLDER}
          value={value}
          onChange={(event) => props.onChange(event.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {error ? (
          <div className="orv-composer-error" role="status">
            {error}
          </div>
        ) : null}
        <div className="orv-composer-bar">
          <div className="orv-composer-tools">
            <input
              ref={fileInput}
              type="file"
              multiple
              hidden
              onChange={(event) => {
                const chosen = Array.from(event.target.files ?? []);
                if (chosen.length > 0) onAddAttachments(attachmentsFromFiles(chosen));
                event.target.value = "";
              }}
            />
            <button type="button" className="orv-icon-btn" title="Прикрепить файл" onClick={() => void pickFiles()}>
              <ThemedIcon iconStyle={props.iconStyle} name="paperclip" fallback={PaperclipIcon} size={15} />
              <span className="orv-btn-label">Файл</span>
            </button>
            <button type="button" className="orv-icon-btn" title="Сделать скриншот области" onClick={() => void takeScreenshot()}>
              <ThemedIcon iconStyle={props.iconStyle} name="camera" fallback={CameraIcon} size={15} />
              <span className="orv-btn-label">+ Скриншот</span>
            </button>
            <button
              type="button"
              className={`orv-icon-btn${props.liveVoiceActive ? " is-live-active" : ""}`}
              title="Переключить живой голос"
              onClick={() => props.onToggleLiveVoice?.()}
            >
              <ThemedIcon iconStyle={props.iconStyle} name="live" fallback={PhoneIcon} size={15} />
              <span className="orv-btn-label">Голос</span>
            </button>
          </div>
          <div className="orv-composer-send-row">
            <span className="orv-composer-hint" title={hint}>
              {hint}
            </span>
            {props.isStreaming && props.onStopStreaming ? (
              <button type="button" className="orv-send-btn is-stop" title="Остановить генерацию" onClick={props.onStopStreaming}>
                <StopIcon size={14} />
                <span className="orv-btn-label">Стоп</span>
              </button>
            ) : (
              <button type="button" className="orv-send-btn" title="Отправить сообщение" disabled={!sendable} onClick={props.onSend}>
                <SendIcon size={14} />
                <span className="orv-btn-label">Отправить</span>
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
