// The active agent's own card in the settings drawer: its removal from the pool, asked twice. The
// connection closes and the agent's key leaves the keyring; files saved from its conversation stay
// on this computer. The owner draws one card per agent, so a question asked about one agent never
// applies to the next.
import { useState } from "react";
import { AlertIcon, TrashIcon } from "../../kit/lineIcons";
import { storeAwareMessage } from "../../state/failureText";

export interface AgentRemovalCardProps {
  agentName: string;
  /** Completes once the agent is gone; a throw or rejection leaves it in the pool. */
  onRemoveAgent: () => Promise<void>;
}

export function AgentRemovalCard({ agentName, onRemoveAgent }: AgentRemovalCardProps) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const remove = async () => {
    setBusy(true);
    setError("");
    try {
      await onRemoveAgent();
      setConfirming(false);
    } catch (failure) {
      setError(storeAwareMessage(failure, String(failure)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="orv-ps-card">
      <div className="orv-ps-card-row">
        <div className="orv-settings-row-text">
          <h3 className="orv-ps-section-title">
            Агент <bdi>{agentName}</bdi>
          </h3>
          <p className="orv-ps-muted">Удаление убирает агента из пула и стирает его ключ на этом компьютере. Файлы переписки остаются.</p>
        </div>
        {!confirming && (
          <button type="button" className="orv-ps-btn is-danger is-sm" onClick={() => setConfirming(true)}>
            <TrashIcon size={13} aria-hidden="true" />
            Удалить агента
          </button>
        )}
      </div>
      {confirming && (
        <div className="orv-device-confirm-bar" role="alertdialog" aria-label="Подтверждение удаления агента">
          <span>
            Удалить агента{" "}
            <strong>
              <bdi>{agentName}</bdi>
            </strong>
            ? Чтобы вернуть его, понадобится новое подключение.
          </span>
          <span style={{ display: "flex", gap: 6, flexShrink: 0 }}>
            <button type="button" className="orv-ps-btn is-sm" onClick={() => setConfirming(false)}>
              Отмена
            </button>
            <button type="button" className="orv-ps-btn is-danger is-sm" disabled={busy} onClick={() => void remove()}>
              Подтвердить удаление
            </button>
          </span>
        </div>
      )}
      {error !== "" && (
        <div className="orv-ps-alert is-error" role="alert">
          <AlertIcon size={15} aria-hidden="true" />
          <span>{error}</span>
        </div>
      )}
    </section>
  );
}
