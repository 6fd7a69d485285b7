// The main window's way in until the workspace exists: the paired agents with their connection state
// and the button that opens the pairing dialog.
import type { RosterAgent } from "../state/agentRoster";
import { PlusIcon, QrCodeIcon } from "../workspace/lineIcons";

const STATE_TEXT: Record<RosterAgent["state"], [string, string]> = {
  connected: ["В сети", "tone-ok"],
  connecting: ["Подключение...", "tone-accent"],
  pairing: ["Сопряжение...", "tone-accent"],
  disconnected: ["Не в сети", ""],
  error: ["Ошибка соединения", "tone-warn"],
};

export function StartScreen({ agents, booted, onPair }: { agents: RosterAgent[]; booted: boolean; onPair(): void }) {
  return (
    <main className="orv-start">
      <section className="orv-start-panel orv-glass-surface">
        <header className="orv-start-header">
          <span className="orv-ps-header-icon">
            <QrCodeIcon size={18} />
          </span>
          <div>
            <h1>Orv Desktop</h1>
            <p className="orv-ps-muted">Подключите компьютер к своим агентам и общайтесь с ними с конечным шифрованием.</p>
          </div>
        </header>
        <h2 className="orv-ps-section-title">Подключённые агенты</h2>
        {agents.length === 0 ? (
          <p className="orv-ps-muted orv-start-empty">{booted ? "Пока ни одного агента." : "Загрузка..."}</p>
        ) : (
          <ul className="orv-start-agents" aria-label="Подключённые агенты">
            {agents.map((agent) => {
              const [text, tone] = STATE_TEXT[agent.state];
              return (
                <li key={agent.id} className="orv-start-agent" data-agent-id={agent.id}>
                  <span className="orv-start-agent-name">{agent.name}</span>
                  <span className={`orv-ps-badge ${tone}`}>
                    <span className="orv-ps-dot" />
                    {text}
                  </span>
                </li>
              );
            })}
          </ul>
        )}
        <div>
          <button type="button" className="orv-ps-btn is-primary" onClick={onPair}>
            <PlusIcon size={15} />
            Подключить агента
          </button>
        </div>
      </section>
    </main>
  );
}
