// The audio check's test result: the outcome line and three metrics ("—" for a number not given).
import { CircleCheckIcon, WarningIcon } from "../../workspace/lineIcons";
import { aecQuality, formatDb, rmsToDb } from "./audioLevels";
import type { LoopbackTestResult } from "./audioDevices";

const isNumber = (value: unknown): value is number => typeof value === "number" && !Number.isNaN(value);

export function LoopbackResultCard({ result, inputs, outputs }: { result: LoopbackTestResult; inputs: number; outputs: number }) {
  const quality = isNumber(result.aecAttenuationDb) ? aecQuality(result.aecAttenuationDb) : null;
  const found = isNumber(result.devicesFound) ? result.devicesFound : inputs + outputs;
  return (
    <div className={`orv-ac-result-card ${result.ok ? "is-ok" : "is-error"}`} role="status">
      <div className="orv-ac-result-head">
        {result.ok ? <CircleCheckIcon size={15} aria-hidden="true" /> : <WarningIcon size={15} aria-hidden="true" />}
        {result.ok ? "Тест петли и NLMS AEC выполнен" : result.error || "Тест не пройден"}
      </div>
      <div className="orv-ac-metrics">
        <div className="orv-ac-metric">
          <span className="orv-ac-metric-label">Входной RMS</span>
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
