import type { KeyboardEvent, ReactNode } from "react";
import { MicIcon } from "../../kit/lineIcons";
import { hotkeyFromKeyEvent, nextRecording, type HotkeyBoxId, type RecordingEvent, type RecordingTarget } from "./hotkeys";
import type { DesktopSettings } from "../../state/settings/desktopSettings";
import { tryUpdateSettings, type SettingsUpdate, type UpdateSettings } from "./settingsTypes";

export interface InputTabProps {
  settings: DesktopSettings;
  onUpdateSettings: UpdateSettings;
  /** Which hotkey box records; the drawer keeps it, since its Escape rule depends on it. */
  recording: RecordingTarget;
  onRecordingChange: (target: RecordingTarget) => void;
  /** The audio-check panel for the slot; nothing shows the placeholder. */
  audioCheckPanel?: ReactNode;
}

interface HotkeyRow {
  box: HotkeyBoxId;
  field: "quickLauncherHotkey" | "pttHotkey";
  title: string;
  hint: string;
  /** Stored by "Сброс", and shown (never stored) while the field is empty. */
  resetValue: string;
  resetTitle?: string;
}

const HOTKEY_ROWS: readonly HotkeyRow[] = [
  {
    box: "quickLauncher",
    field: "quickLauncherHotkey",
    title: "Quick Launcher",
    hint: "Мгновенный вызов окна быстрого запроса поверх окон",
    resetValue: "Option+Space",
    resetTitle: "Сбросить на Option+Space / Alt+Space",
  },
  { box: "ptt", field: "pttHotkey", title: "Push-to-Talk (PTT)", hint: "Удерживайте клавишу для передачи голоса в Live Voice", resetValue: "Option+V" },
];

const VOICE_MODES = [
  { value: "hands-free", label: "Hands-Free" },
  { value: "push-to-talk", label: "Push-to-Talk" },
] as const;

const SEND_MODES = [
  { enterToSend: true, label: "Enter — отправить" },
  { enterToSend: false, label: "Cmd / Ctrl + Enter — отправить" },
] as const;

const segClass = (active: boolean) => (active ? "orv-ps-seg-btn is-active" : "orv-ps-seg-btn");

/** Send mode, the two stored hotkeys, the live-voice mode and the audio-check slot. */
export function InputTab({ settings, onUpdateSettings, recording, onRecordingChange, audioCheckPanel }: InputTabProps) {
  const store = (partial: SettingsUpdate) => tryUpdateSettings(onUpdateSettings, partial);

  const step = (event: RecordingEvent, field?: HotkeyRow["field"]) => {
    const next = nextRecording(recording, event);
    // A refused write keeps the box recording.
    if (next.store && field && !store({ [field]: next.store.combination })) return;
    if (next.target !== recording) onRecordingChange(next.target);
  };

  const onBoxKey = (row: HotkeyRow, event: KeyboardEvent<HTMLButtonElement>) => {
    if (recording !== row.box) return;
    // The press still travels on to the window's keys; only its default effect is taken.
    event.preventDefault();
    // Escape is the drawer's: it ends the recording wherever the focus is.
    if (event.key === "Escape") return;
    step({ kind: "key", atRecordingBox: true, combination: hotkeyFromKeyEvent(event) }, row.field);
  };

  return (
    <>
      <section className="orv-ps-card">
        <h3 className="orv-ps-section-title">Режим отправки сообщений</h3>
        <div className="orv-ps-segmented" role="radiogroup" aria-label="Режим отправки">
          {SEND_MODES.map(({ enterToSend, label }) => (
            <button
              key={label}
              type="button"
              role="radio"
              aria-checked={settings.enterToSend === enterToSend}
              className={segClass(settings.enterToSend === enterToSend)}
              onClick={() => store({ enterToSend })}
            >
              {label}
            </button>
          ))}
        </div>
        <p className="orv-ps-muted">{settings.enterToSend ? "Перенос строки: Shift + Enter" : "Перенос строки: Enter, отправка по Cmd/Ctrl + Enter"}</p>
      </section>

      <section className="orv-ps-card">
        <h3 className="orv-ps-section-title">Глобальные горячие клавиши</h3>
        {HOTKEY_ROWS.map((row) => (
          <div key={row.box} className="orv-ps-card-row">
            <RowText title={row.title} hint={row.hint} />
            <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
              <button
                type="button"
                className={recording === row.box ? "orv-hotkey-box is-recording" : "orv-hotkey-box"}
                onClick={(event) => {
                  event.currentTarget.focus();
                  step({ kind: "click", box: row.box });
                }}
                onKeyDown={(event) => onBoxKey(row, event)}
              >
                {recording === row.box ? "Нажмите сочетание..." : settings[row.field] || row.resetValue}
              </button>
              <button type="button" className="orv-ps-btn is-sm" title={row.resetTitle} onClick={() => store({ [row.field]: row.resetValue })}>
                Сброс
              </button>
            </div>
          </div>
        ))}
        <div className="orv-ps-card-row">
          <RowText
            title={
              <span style={{ display: "inline-flex", alignItems: "center", gap: 6 }}>
                <MicIcon size={14} color="var(--orv-accent)" aria-hidden="true" />
                Режим Live Voice
              </span>
            }
            hint="Свободные руки (VAD + AEC) или Push-to-Talk"
          />
          <div className="orv-ps-segmented">
            {VOICE_MODES.map(({ value, label }) => (
              <button key={value} type="button" className={segClass(settings.liveVoiceMode === value)} onClick={() => store({ liveVoiceMode: value })}>
                {label}
              </button>
            ))}
          </div>
        </div>
      </section>

      <section className="orv-ps-card" data-slot="audio-check-panel">
        <h3 className="orv-ps-section-title">Проверка микрофона и аудио (AudioCheckPanel)</h3>
        {audioCheckPanel != null && typeof audioCheckPanel !== "boolean" ? (
          audioCheckPanel
        ) : (
          <p className="orv-ps-muted">Панель проверки микрофона, динамиков и эхоподавления (AEC) подключается из нативного аудиомодуля `audio_bridge`.</p>
        )}
      </section>
    </>
  );
}

function RowText({ title, hint }: { title: ReactNode; hint: string }) {
  return (
    <div className="orv-settings-row-text">
      <div style={{ fontWeight: 700, fontSize: 13 }}>{title}</div>
      <p className="orv-ps-muted">{hint}</p>
    </div>
  );
}
