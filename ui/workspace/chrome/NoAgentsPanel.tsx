// The chat area while no agent is shown: a quiet note while the stored agents are still being read,
// and once they are read and there are none, what the window is for and the way to the pairing dialog.
import { LoaderIcon, PlusIcon } from "../../kit/lineIcons";

export function AgentsLoadingPanel() {
  return (
    <div className="orv-chat-stream">
      <div className="orv-agents-loading" role="status" aria-busy="true">
        <LoaderIcon size={16} className="orv-spin" aria-hidden="true" />
        Загрузка агентов…
      </div>
    </div>
  );
}

export function NoAgentsPanel({ onOpenPairing }: { onOpenPairing: () => void }) {
  return (
    <div className="orv-chat-stream">
      <section className="orv-chat-empty orv-no-agents">
        <img src="/assets/mascot-cut.png" alt="Orv" width={84} height={84} />
        <h2>Пока ни одного агента</h2>
        <p>Подключите компьютер к своим агентам и общайтесь с ними с конечным шифрованием.</p>
        <button type="button" className="orv-ps-btn is-primary" onClick={onOpenPairing}>
          <PlusIcon size={15} />
          Подключить агента
        </button>
      </section>
    </div>
  );
}
