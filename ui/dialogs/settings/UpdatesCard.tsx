// The updates card of the security tab: the running version and channel, the stored switch for
// automatic checks (shown and stored only) and the button that asks the host's update checker once.
import { useHost } from "../../kit/hostContext";
import { AlertIcon, CircleCheckIcon, DownloadIcon, RefreshIcon } from "../../kit/lineIcons";
import { SwitchCardHead } from "./SwitchCardHead";
import { tryUpdateSettings } from "./settingsTypes";
import { type SecuritySettings, type SecurityTabState, type UpdateSecuritySettings } from "./securityTabState";
import { APP_VERSION, checkForUpdates, loadUpdaterModule, UPDATE_CHECKER_NAME, UPDATE_MANIFEST_URL, type UpdateCheckResult } from "./updateCheck";

export interface UpdatesCardProps {
  settings: SecuritySettings;
  onUpdateSettings: UpdateSecuritySettings;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  appVersion?: string;
  state: Pick<SecurityTabState, "updates" | "changeUpdates">;
}

const RESULT_CLASS: Record<UpdateCheckResult["status"], string> = {
  error: "orv-ps-alert is-error",
  "up-to-date": "orv-ps-alert is-ok",
  installed: "orv-ps-alert is-ok",
  available: "orv-ps-alert",
};

function ResultLine({ result }: { result: UpdateCheckResult }) {
  const Icon = result.status === "error" ? AlertIcon : CircleCheckIcon;
  return (
    <div className={RESULT_CLASS[result.status]} role="status" aria-live="polite">
      <Icon size={15} aria-hidden="true" />
      <div>
        <div>{result.message}</div>
        {result.notes && <p className="orv-ps-muted orv-update-notes">{result.notes}</p>}
      </div>
    </div>
  );
}

export function UpdatesCard({ settings, onUpdateSettings, onCheckUpdates, appVersion = APP_VERSION, state }: UpdatesCardProps) {
  const { updates, changeUpdates } = state;
  const host = useHost();

  const check = async () => {
    changeUpdates({ checking: true, result: null });
    const result = await checkForUpdates(appVersion, { host, loadUpdater: loadUpdaterModule, onCheckUpdates });
    changeUpdates({ checking: false, result });
  };

  return (
    <section className="orv-ps-card orv-updates-card">
      <SwitchCardHead
        icon={DownloadIcon}
        title="Обновления Orv Desktop"
        description={
          <>
            Текущая версия: <b>{appVersion}</b> · канал <code className="orv-update-channel">{UPDATE_MANIFEST_URL}</code>
          </>
        }
        switchLabel="Автоматически проверять обновления"
        on={settings.autoUpdateEnabled}
        onToggle={() => tryUpdateSettings(onUpdateSettings, { autoUpdateEnabled: !settings.autoUpdateEnabled })}
      />
      <div className="orv-ps-card-row">
        <span className="orv-ps-muted orv-settings-row-text">Автообновление через {UPDATE_CHECKER_NAME}</span>
        <button type="button" className="orv-ps-btn" disabled={updates.checking} onClick={() => void check()}>
          <RefreshIcon size={14} aria-hidden="true" />
          {updates.checking ? "Проверка..." : "Проверить обновления"}
        </button>
      </div>
      {updates.result && <ResultLine result={updates.result} />}
    </section>
  );
}
