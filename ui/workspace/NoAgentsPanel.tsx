// The chat area while no agent is paired: what the window is for and the way to the pairing dialog.
import { PlusIcon } from "./lineIcons";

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
