// The audio check's test result: the outcome line and three metrics ("—" for a number not given).
// The host's check is synthetic: it runs the echo canceller on a generated signal and opens no
// device, so its card says so and judges the echo canceller alone; the device count stays a count.
import { CircleCheckIcon, WarningIcon } from "../../kit/lineIcons";
import { aecQuality, formatDb, rmsToDb } from "./audioLevels";
import type { LoopbackTestResult } from "./audioDevices";

export const SYNTHETIC_HEAD_OK = "Эхоподавление проверено на синтетическом сигнале";
export const SYNTHETIC_HEAD_WEAK = "Эхоподавление на синтетическом сигнале слабое";
export const SYNTHETIC_NOTE = "Сигнал сгенерирован, микрофон и динамики в тесте не участвовали: звук через устройства не проверялся.";
export const NO_DEVICES_NOTE = "Аудиоустройства не найдены.";

const isNumber = (value: unknown): value is number => typeof value === "number" && !Number.isNaN(value);

interface Outcome {
  ok: boolean;
  head: string;
  /** Plain notes, then the caution about missing devices. */
  notes: string[];
  noDevices: boolean;
  rmsLabel: string;
}

function outcomeOf(result: LoopbackTestResult, found: number): Outcome {
  if (result.synthetic !== true) {
    const head = result.ok ? "Тест петли и NLMS AEC выполнен" : result.error || "Тест не пройден";
    return { ok: result.ok, head, notes: [], noDevices: false, rmsLabel: "Входной RMS" };
  }
  const quality = isNumber(result.aecAttenuationDb) ? aecQuality(result.aecAttenuationDb).quality : "weak";
  const ok = quality !== "weak";
  return {
    ok,
    head: ok ? SYNTHETIC_HEAD_OK : SYNTHETIC_HEAD_WEAK,
    notes: [SYNTHETIC_NOTE],
    noDevices: found === 0,
    rmsLabel: "RMS тестового сигнала",
  };
}

export function LoopbackResultCard({ result, inputs, outputs }: { result: LoopbackTestResult; inputs: number; outputs: number }) {
  const quality = isNumber(result.aecAttenuationDb) ? aecQuality(result.aecAttenuationDb) : null;
  const found = isNumber(result.devicesFound) ? result.devicesFound : inputs + outputs;
  const outcome = outcomeOf(result, found);
  return (
    <div className={`orv-ac-result-card ${outcome.ok ? "is-ok" : "is-error"}`} role="status">
      <div className="orv-ac-result-head">
        {outcome.ok ? <CircleCheckIcon size={15} aria-hidden="true" /> : <WarningIcon size={15} aria-hidden="true" />}
        {outcome.head}
      </div>
      {outcome.notes.map((note) => (
        <p key={note} className="orv-ac-result-note">
          {note}
        </p>
      ))}
      {outcome.noDevices && (
        <p className="orv-ac-result-note is-caution">
          <WarningIcon size={13} color="var(--orv-caution)" aria-hidden="true" />
          {NO_DEVICES_NOTE}
        </p>
      )}
      <div className="orv-ac-metrics">
        <div className="orv-ac-metric">
          <span className="orv-ac-metric-label">{outcome.rmsLabel}</span>
          <span className="orv-ac-metric-val">{isNumber(result.inputRms) ? `${result.inputRms.toFixed(4)} (${formatDb(rmsToDb(result.inputRms))})` : "—"}</span>
        </div>
        <div className="orv-ac-metric">
          <span className="orv-ac-metric-label">Подавление эха (AEC)</span>
          <span className="orv-ac-metric-val">
            {quality ? (
              <>
                {quality.text} <span className={`orv-ac-quality is-${quality.quality}`}>{quality.label}</span>
              </>
            ) : (
              "—"
            )}
          </span>
        </div>
        <div className="orv-ac-metric">
          <span className="orv-ac-metric-label">Найдено устройств</span>
          <span className="orv-ac-metric-val">{`${found} (${inputs} вх. / ${outputs} вых.)`}</span>
        </div>
      </div>
    </div>
  );
}
