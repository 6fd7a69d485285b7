// Audio diagnostics: input and output device, a live microphone meter, the voice mode, the push-to-talk
// key (chosen or captured) and the loopback and echo-cancellation test. The panel keeps its own device
// list, level and result; the owner stores the mode and the key it reports.
import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { AUDIO_CAPTURE_EVENT } from "../../connection/platform/hostTypes";
import type { LiveVoiceMode } from "../../state/settings/desktopSettings";
import { ActivityIcon, CrossIcon, HeadphonesIcon, MicIcon, RefreshIcon, SlidersIcon, WavesIcon } from "../../kit/lineIcons";
import { useHost } from "../../kit/hostContext";
import { useLatest } from "../../kit/useLatest";
import { meterFill, formatDb, PTT_KEY_CHOICES, pttKeyCombination, rmsToDb } from "./audioLevels";
import {
  NO_DEVICES,
  refreshDeviceList,
  runLoopbackTest,
  selectDevices,
  type AudioDeviceEntry,
  type AudioDeviceList,
  type LoopbackTestResult,
} from "./audioDevices";
import { LoopbackResultCard } from "./LoopbackResultCard";
import { ModeSwitch } from "./ModeSwitch";

export interface AudioCheckPanelProps {
  mode: LiveVoiceMode;
  pttHotkey: string;
  onModeChange: (mode: LiveVoiceMode) => void;
  onPttHotkeyChange?: (key: string) => void;
  initialDevices?: AudioDeviceList;
  /** The running call's input level; while it is given, it alone drives the meter. */
  liveInputRms?: number;
  onDevicesSelected?: (inputId: string | null, outputId: string | null) => void;
  onRunLoopbackTest?: () => Promise<LoopbackTestResult>;
  onClose?: () => void;
}

function DeviceSelect({
  label,
  icon,
  entries,
  value,
  onChange,
}: {
  label: string;
  icon: ReactNode;
  entries: AudioDeviceEntry[];
  value: string | null;
  onChange: (id: string | null) => void;
}) {
  return (
    <label className="orv-ac-field">
      <span className="orv-ac-label">
        {icon}
        {label}
      </span>
      <select className="orv-ac-select" value={value ?? ""} onChange={(event) => onChange(event.target.value || null)}>
        {entries.length === 0 && <option value="">По умолчанию (система)</option>}
        {entries.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.isDefault ? `${entry.name} (по умолчанию)` : entry.name}
          </option>
        ))}
      </select>
    </label>
  );
}

export function AudioCheckPanel(props: AudioCheckPanelProps) {
  const { mode, pttHotkey, onModeChange, onPttHotkeyChange, initialDevices, liveInputRms = 0, onDevicesSelected, onRunLoopbackTest, onClose } = props;
  const host = useHost();
  const [devices, setDevices] = useState<AudioDeviceList>(initialDevices ?? NO_DEVICES);
  const [loading, setLoading] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<LoopbackTestResult | null>(null);
  const [hostLevel, setHostLevel] = useState(0);
  const [capturingKey, setCapturingKey] = useState(false);
  const devicesNow = useLatest(devices);
  const testingNow = useRef(false);

  const refresh = async () => {
    setLoading(true);
    try {
      setDevices(await refreshDeviceList(host, globalThis.navigator?.mediaDevices, devicesNow.current));
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- fetching the list is this effect's work, shown as loading at once
    if (!initialDevices) void refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per mount: later prop changes do not fetch the list again
  }, []);

  // One source for the meter, so it keeps one scale: the call's level during a call (the overlay's
  // own reading), else the host's capture events.
  const followsCall = props.liveInputRms !== undefined;
  const level = followsCall ? liveInputRms : hostLevel;
  useEffect(() => {
    if (followsCall) return;
    const onFrame = (payload: unknown) => {
      const rms = (payload as { rms?: unknown } | null)?.rms;
      if (typeof rms === "number") setHostLevel(rms);
    };
    return host.listenNative(AUDIO_CAPTURE_EVENT, onFrame);
  }, [host, followsCall]);

  // While capturing, the panel sees every key press first and nothing else sees it at all.
  const keyChange = useEffectEvent((combination: string) => onPttHotkeyChange?.(combination));
  useEffect(() => {
    if (!capturingKey) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const combination = pttKeyCombination(event);
      setCapturingKey(false);
      if (combination !== null) keyChange(combination);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [capturingKey]);

  const choose = async (direction: "input" | "output", id: string | null) => {
    const inputId = direction === "input" ? id : devicesNow.current.selectedInputId;
    const outputId = direction === "output" ? id : devicesNow.current.selectedOutputId;
    setDevices({ ...devicesNow.current, selectedInputId: inputId, selectedOutputId: outputId });
    // A refused pair (the engine runs during a call) is replaced by what the host really holds.
    if (!(await selectDevices(host, inputId, outputId))) await refresh();
    onDevicesSelected?.(inputId, outputId);
  };

  const test = async () => {
    if (testingNow.current) return;
    testingNow.current = true;
    setTesting(true);
    try {
      setResult(
        await runLoopbackTest(host, onRunLoopbackTest).catch((error: unknown) => ({
          ok: false,
          error: error instanceof Error ? error.message : String(error),
        })),
      );
    } finally {
      testingNow.current = false;
      setTesting(false);
    }
  };

  const fill = meterFill(level);
  const keyChoices = (PTT_KEY_CHOICES as readonly string[]).includes(pttHotkey) ? PTT_KEY_CHOICES : [pttHotkey, ...PTT_KEY_CHOICES];

  return (
    <section className="orv-ac-panel" aria-label="Диагностика звука AudioCheck">
      <div className="orv-ac-header">
        <div className="orv-ac-title-group">
          <SlidersIcon size={15} aria-hidden="true" />
          <h3>AudioCheck — Диагностика звука</h3>
        </div>
        <div className="orv-ac-header-actions">
          <button type="button" className="orv-ins-action-btn" title="Обновить список устройств" disabled={loading} onClick={() => void refresh()}>
            <RefreshIcon size={13} className={loading ? "orv-spin" : undefined} aria-hidden="true" />
            Обновить
          </button>
          {onClose && (
            <button type="button" className="orv-ins-icon-btn" aria-label="Закрыть AudioCheck" onClick={onClose}>
              <CrossIcon size={14} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      <div className="orv-ac-grid">
        <DeviceSelect
          label="Микрофон (ввод)"
          icon={<MicIcon size={13} aria-hidden="true" />}
          entries={devices.inputs}
          value={devices.selectedInputId}
          onChange={(id) => void choose("input", id)}
        />
        <DeviceSelect
          label="Вывод звука (динамики / наушники)"
          icon={<HeadphonesIcon size={13} aria-hidden="true" />}
          entries={devices.outputs}
          value={devices.selectedOutputId}
          onChange={(id) => void choose("output", id)}
        />
      </div>
      <div className="orv-ac-meter-box">
        <div className="orv-ac-meter-head">
          <span className="orv-ac-label">
            <ActivityIcon size={13} aria-hidden="true" />
            Уровень микрофона в реальном времени
          </span>
          <span className="orv-ac-meter-db">{formatDb(rmsToDb(level))}</span>
        </div>
        <div
          className="orv-ac-meter-track"
          role="progressbar"
          aria-label="Уровень микрофона"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={fill.percent}
        >
          <div className={`orv-ac-meter-fill${fill.tone ? ` ${fill.tone}` : ""}`} style={{ width: `${fill.percent}%` }} />
        </div>
      </div>
      <div className="orv-ac-mode-row">
        <div className="orv-ac-field">
          <span className="orv-ac-label">Режим разговора</span>
          <ModeSwitch mode={mode} label="Режим голоса" onModeChange={onModeChange} />
        </div>
        <div className="orv-ac-field">
          <span className="orv-ac-label">Клавиша Push-to-Talk</span>
          <div className="orv-ac-ptt-row">
            <select className="orv-ac-select" aria-label="Клавиша Push-to-Talk" value={pttHotkey} onChange={(event) => onPttHotkeyChange?.(event.target.value)}>
              {keyChoices.map((choice) => (
                <option key={choice} value={choice}>
                  {choice}
                </option>
              ))}
            </select>
            <button type="button" className={`orv-ins-action-btn${capturingKey ? " is-active" : ""}`} onClick={() => setCapturingKey((on) => !on)}>
              {capturingKey ? "Нажмите клавишу…" : "Назначить"}
            </button>
          </div>
        </div>
      </div>
      <div className="orv-ac-test-section">
        <button type="button" className="orv-ac-test-btn" disabled={testing} onClick={() => void test()}>
          <WavesIcon size={15} className={testing ? "orv-spin" : undefined} aria-hidden="true" />
          {testing ? "Идёт тест петли и эхоподавления…" : "Тест петли и эхоподавления"}
        </button>
        {result && <LoopbackResultCard result={result} inputs={devices.inputs.length} outputs={devices.outputs.length} />}
      </div>
    </section>
  );
}
