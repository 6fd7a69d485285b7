// The quick-launcher window's whole page: pick an agent, type a request, attach screenshots or files,
// hold to talk, and hand the request to the main window. Text, attachments and the selection stay
// while the window is hidden; a sent request clears them at once, and a request the main window
// refuses or leaves unanswered comes back (unless something new was typed or attached meanwhile).
import { useEffect, useEffectEvent, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { systemClock } from "../../connection/platform/clock";
import type { QuickLauncherRequest } from "../../state/launcher/launcherMessages";
import { orFallback } from "../../state/host/nativeBridge";
import { pageObjectUrls } from "../../state/media/objectUrls";
import type { AgentSummary, ComposerAttachment } from "../../state/viewRecords";
import { CameraIcon, EyeOffIcon, MicIcon, PaperclipIcon, ReturnIcon, SendIcon } from "../../kit/lineIcons";
import { useHost } from "../../kit/hostContext";
import { useLatest } from "../../kit/useLatest";
import { captureRegionScreenshot, fileDraft, pageDraftSource, screenshotDraft, screenshotNote, StatusNote } from "./launcherAttachments";
import { cycleAgent, isSpaceKey, resolveLauncherKey, resolveWindowKey, type LauncherKeyAction } from "./launcherKeys";
import { LauncherAgentBar, LauncherAttachmentChips } from "./LauncherParts";

export interface QuickLauncherCapsuleProps {
  agents: AgentSummary[];
  onHide: () => void;
  onSubmit: (request: QuickLauncherRequest) => Promise<void>;
}

const PLACEHOLDER = "Поручить задачу агенту… (Enter — открыть, ⌘↵ — поручить и скрыть)";

export function QuickLauncherCapsule({ agents, onHide, onSubmit }: QuickLauncherCapsuleProps) {
  const host = useHost();
  const [selectedId, setSelectedId] = useState("");
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  const [capturing, setCapturing] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [pttHeld, setPttHeld] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const filePicker = useRef<HTMLInputElement>(null);
  const capturingNow = useRef(false);
  const spaceHeld = useRef(false);
  const statusNote = useMemo(() => new StatusNote(systemClock, setNote), []);
  useEffect(() => () => statusNote.cancel(), [statusNote]);
  const draft = useLatest({ text, attachments });

  const selected = agents.find((agent) => agent.id === selectedId) ?? agents[0];
  const sendable = selected !== undefined && (text.trim() !== "" || attachments.length > 0);

  // An agent that went away gives the selection to the first one.
  const first = agents[0];
  if (first && !agents.some((agent) => agent.id === selectedId)) setSelectedId(first.id);

  const focusField = () => field.current?.focus();
  useEffect(() => {
    focusField();
    window.addEventListener("focus", focusField);
    return () => window.removeEventListener("focus", focusField);
  }, []);

  const hide = () => {
    onHide();
    void orFallback(host.call("hide_quick_launcher"));
  };

  const cycle = (direction: 1 | -1) => {
    const next = cycleAgent(agents, selected?.id ?? "", direction);
    if (next) setSelectedId(next.id);
  };

  const setPtt = (active: boolean) => {
    if (!selected) return;
    setPttHeld(active);
    void orFallback(host.call("audio_set_ptt", { active }));
  };

  const addFiles = (files: readonly File[]) => {
    if (files.length === 0) return;
    const drafts = files.map((file) => fileDraft(file, pageDraftSource, pageObjectUrls()));
    setAttachments((current) => [...current, ...drafts]);
  };

  const takeScreenshot = async () => {
    if (capturingNow.current) return;
    capturingNow.current = true;
    setCapturing(true);
    try {
      const answer = await captureRegionScreenshot(host);
      const failure = screenshotNote(answer);
      if (failure !== null) statusNote.show(failure);
      else {
        setAttachments((current) => [...current, screenshotDraft(answer, pageDraftSource)]);
        focusField();
      }
    } finally {
      capturingNow.current = false;
      setCapturing(false);
    }
  };

  const submit = async (hideAfterSend: boolean) => {
    if (!selected) return;
    const trimmed = text.trim();
    if (trimmed === "" && attachments.length === 0) return;
    const request: QuickLauncherRequest = { agentId: selected.id, text: trimmed, attachments, hideAfterSend };
    setText("");
    setAttachments([]);
    try {
      await onSubmit(request);
    } catch {
      // the root shows why; the request comes back into an untouched capsule
      if (draft.current.text === "" && draft.current.attachments.length === 0) {
        setText(text);
        setAttachments(attachments);
      }
      return;
    }
    if (hideAfterSend) {
      // Both hides leave in this one turn: awaiting the first would let a second one come after the
      // user has shown the launcher again, hiding it under their typing.
      void orFallback(host.call("hide_quick_launcher"));
      onHide();
    } else {
      await orFallback(host.call("show_main_window"));
    }
  };

  const act = (action: LauncherKeyAction) => {
    switch (action.type) {
      case "hide":
        return hide();
      case "cycle_agent":
        return cycle(action.direction);
      case "capture_screenshot":
        return void takeScreenshot();
      case "submit_and_hide":
        return void submit(true);
      case "submit_and_open":
        return void submit(false);
      case "start_ptt":
        if (spaceHeld.current) return;
        spaceHeld.current = true;
        return setPtt(true);
      default: {
        const unknown: never = action;
        return unknown;
      }
    }
  };

  // Keys while the focus is outside the request field; the field's own map handles its keys.
  const actOnWindowKey = useEffectEvent(act);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.target === field.current) return;
      const action = resolveWindowKey(event);
      if (!action) return;
      event.preventDefault();
      actOnWindowKey(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const onFieldKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = resolveLauncherKey(event, { inputText: text, hasAttachments: attachments.length > 0 });
    if (!action) return;
    // With no agent to send to, Enter stays a line break.
    if (!selected && (action.type === "submit_and_open" || action.type === "submit_and_hide")) return;
    event.preventDefault();
    act(action);
  };
  const onFieldKeyUp = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!isSpaceKey(event) || !spaceHeld.current) return;
    event.preventDefault();
    spaceHeld.current = false;
    setPtt(false);
  };
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.clipboardData?.items ?? [])
      .filter((item) => item.kind === "file")
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null);
    if (files.length === 0) return;
    event.preventDefault();
    addFiles(files);
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragOver(false);
    addFiles(Array.from(event.dataTransfer?.files ?? []));
  };

  return (
    <div
      className={`orv-ql-shell${dragOver ? " is-drag-over" : ""}`}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <div className="orv-ql-capsule" role="dialog" aria-label="Быстрый запуск Orv">
        <LauncherAgentBar
          agents={agents}
          selectedId={selected?.id}
          onPick={(agentId) => {
            setSelectedId(agentId);
            focusField();
          }}
          onHide={hide}
          onDragStart={() => void orFallback(host.call("plugin:window|start_dragging"))}
        />
        <div className="orv-ql-input-row">
          <textarea
            ref={field}
            className="orv-ql-textarea"
            rows={2}
            value={text}
            placeholder={PLACEHOLDER}
            aria-label="Быстрый запрос агенту"
            onChange={(event) => setText(event.target.value)}
            onKeyDown={onFieldKeyDown}
            onKeyUp={onFieldKeyUp}
            onPaste={onPaste}
          />
        </div>
        <LauncherAttachmentChips attachments={attachments} onRemove={(id) => setAttachments((current) => current.filter((each) => each.id !== id))} />
        <div className="orv-ql-footer">
          <div className="orv-ql-tools">
            <button
              type="button"
              className="orv-ql-tool-btn"
              disabled={capturing}
              title="Сделать скриншот области (⌘⇧2 / Ctrl+Shift+2)"
              onClick={() => void takeScreenshot()}
            >
              <CameraIcon size={14} aria-hidden="true" />
              {capturing ? "Захват…" : "+ Скриншот области"}
              <span className="orv-ql-kbd">⌘⇧2</span>
            </button>
            <button type="button" className="orv-ql-tool-btn" title="Прикрепить файл" onClick={() => filePicker.current?.click()}>
              <PaperclipIcon size={14} aria-hidden="true" />
              Файл
            </button>
            <input
              ref={filePicker}
              type="file"
              multiple
              hidden
              onChange={(event) => {
                addFiles(Array.from(event.target.files ?? []));
                event.target.value = "";
              }}
            />
            <button
              type="button"
              className={`orv-ql-tool-btn orv-ql-ptt-btn${pttHeld ? " is-recording" : ""}`}
              title="Голос / Push-to-Talk (удерживайте Пробел при пустом поле)"
              onMouseDown={() => setPtt(true)}
              onMouseUp={() => setPtt(false)}
              onMouseLeave={() => pttHeld && setPtt(false)}
            >
              <MicIcon size={14} aria-hidden="true" />
              {pttHeld ? "Слушаю…" : "Голос (PTT)"}
            </button>
          </div>
          <div className="orv-ql-submit-group">
            {note !== null && (
              <span className="orv-ql-status-note" role="status" title={note}>
                {note}
              </span>
            )}
            <button
              type="button"
              className="orv-ql-ghost-send"
              disabled={!sendable}
              title="Поручить и скрыть капсулу (Cmd/Ctrl + Enter)"
              onClick={() => void submit(true)}
            >
              <EyeOffIcon size={13} aria-hidden="true" />
              Поручил и скрыл
              <span className="orv-ql-kbd">⌘↵</span>
            </button>
            <button
              type="button"
              className="orv-ql-primary-send"
              disabled={!sendable}
              title="Отправить и открыть в главном окне (Enter)"
              onClick={() => void submit(false)}
            >
              <SendIcon size={13} aria-hidden="true" />
              Отправить
              <ReturnIcon size={12} aria-hidden="true" />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
