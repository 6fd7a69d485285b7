// The quick launcher's capsule until the dialogs' own one takes its place, with the same props: an
// agent choice, a text field and a send button. A sent request clears the field; on success the
// launcher hides, on failure it stays open with the text gone (the alert above says why).
import { useState, type FormEvent } from "react";
import type { QuickLauncherRequest } from "../state/launcherMessages";
import { invokeNative } from "../state/nativeBridge";
import type { AgentSummary } from "../state/viewRecords";

export interface LauncherCapsuleProps {
  agents: AgentSummary[];
  onHide: () => void;
  onSubmit: (request: QuickLauncherRequest) => Promise<void>;
}

export function LauncherCapsuleStandIn({ agents, onHide, onSubmit }: LauncherCapsuleProps) {
  const [chosen, setChosen] = useState("");
  const [text, setText] = useState("");
  const agentId = agents.some((agent) => agent.id === chosen) ? chosen : (agents.find((agent) => agent.online) ?? agents[0])?.id ?? "";
  const ready = agentId !== "" && text.trim() !== "";

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    const request: QuickLauncherRequest = { agentId, text: text.trim(), attachments: [], hideAfterSend: true };
    setText("");
    try {
      await onSubmit(request);
    } catch {
      return;
    }
    if (request.hideAfterSend) {
      await invokeNative("hide_quick_launcher", {});
      onHide();
    } else {
      await invokeNative("show_main_window", {});
    }
  };

  return (
    <form className="orv-launcher-capsule" onSubmit={(event) => void submit(event)}>
      <select aria-label="Агент" value={agentId} onChange={(event) => setChosen(event.target.value)} disabled={agents.length === 0}>
        {agents.map((agent) => (
          <option key={agent.id} value={agent.id}>
            {agent.online ? agent.name : `${agent.name} (не в сети)`}
          </option>
        ))}
      </select>
      <input aria-label="Запрос" placeholder="Что сделать?" value={text} onChange={(event) => setText(event.target.value)} onKeyDown={(event) => event.key === "Escape" && onHide()} />
      <button type="submit" disabled={!ready}>
        Отправить
      </button>
    </form>
  );
}
