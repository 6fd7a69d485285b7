// The local agent: the tab with the detection's result and the one-click pairing, and the card the
// other tabs show while an agent is found on this computer.
import { LightningIcon, ProcessorIcon, RefreshIcon, SpinnerIcon } from "../../kit/lineIcons";
import { LOCAL_AGENT_DEFAULT_URL, type LocalAgentDetection } from "./localAgent";
import { ErrorAlert } from "./ErrorAlert";

const FOUND_TEXT = "На этом компьютере найден ваш агент — подключить в 1 клик";

export function FoundAgentCard({ detection, connecting, onConnect }: { detection: LocalAgentDetection; connecting: boolean; onConnect(): void }) {
  return (
    <div className="orv-ps-card is-highlight">
      <div className="orv-ps-card-row">
        <div className="orv-pairing-found">
          <LightningIcon size={18} className="orv-pairing-lightning" />
          <div>
            <h3 className="orv-ps-section-title">{FOUND_TEXT}</h3>
            <p className="orv-ps-muted">
              {detection.directUrl || LOCAL_AGENT_DEFAULT_URL}
              {detection.orvctlPath ? ` · ${detection.orvctlPath}` : ""}
            </p>
          </div>
        </div>
        <button type="button" className="orv-ps-btn is-primary is-sm" disabled={connecting} onClick={onConnect}>
          {connecting ? <SpinnerIcon size={14} className="orv-spin" /> : <LightningIcon size={14} />}
          Подключить
        </button>
      </div>
    </div>
  );
}

export interface LocalTabProps {
  detection: LocalAgentDetection;
  detecting: boolean;
  connecting: boolean;
  error: string | null;
  onDetect(): void;
  onConnect(): void;
}

export function LocalTab({ detection, detecting, connecting, error, onDetect, onConnect }: LocalTabProps) {
  return (
    <div className={`orv-ps-card${detection.found ? " is-highlight" : ""}`}>
      <div className="orv-ps-card-row">
        <h3 className="orv-ps-section-title orv-pairing-title">Автообнаружение локального Daruva</h3>
        <button type="button" className="orv-ps-btn is-sm" disabled={detecting} onClick={onDetect}>
          <RefreshIcon size={14} className={detecting ? "orv-spin" : undefined} />
          {detecting ? "Поиск..." : "Проверить снова"}
        </button>
      </div>
      {detection.found ? (
        <>
          <p className="orv-pairing-found-line">{FOUND_TEXT}</p>
          <div className="orv-qr-info orv-pairing-local-info">
            <div className="orv-qr-info-row">
              <span className="orv-ps-muted">Источник</span>
              <span className="orv-ps-badge tone-ok">{detection.source}</span>
            </div>
            {detection.directUrl && (
              <div className="orv-qr-info-row">
                <span className="orv-ps-muted">Прямой адрес</span>
                <code>{detection.directUrl}</code>
              </div>
            )}
            {detection.port !== null && (
              <div className="orv-qr-info-row">
                <span className="orv-ps-muted">Локальный порт</span>
                <code>:{detection.port}</code>
              </div>
            )}
            {detection.orvctlPath && (
              <div className="orv-qr-info-row">
                <span className="orv-ps-muted">Утилита orvctl.py</span>
                <code className="orv-pairing-path">{detection.orvctlPath}</code>
              </div>
            )}
          </div>
          <div>
            <button type="button" className="orv-ps-btn is-primary" disabled={connecting} onClick={onConnect}>
              {connecting ? <SpinnerIcon size={15} className="orv-spin" /> : <LightningIcon size={15} />}
              Подключить локальный агент в 1 клик
            </button>
          </div>
        </>
      ) : (
        <div className="orv-ps-alert">
          <ProcessorIcon size={15} />
          <div>
            <strong>Локальный Daruva на этом ПК не обнаружен.</strong>
            <p className="orv-ps-muted">
              Проверяются <code>~/.daruva/plugins/orv-platform/orvctl.py</code> и порт <code>127.0.0.1:8790</code>. Если агент работает на другом компьютере,
              используйте вкладку «QR с экрана» или «Код переноса».
            </p>
          </div>
        </div>
      )}
      <ErrorAlert text={error} />
    </div>
  );
}
