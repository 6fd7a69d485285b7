// The workspace shell's handlers over the controller, for the active agent: what acts on one thing
// the shell shows (an agent, a session, a draft, a card, a message, the history). The workspace's
// actions (a new session, stop, the dialogs, the call) do their own work in their table. Opening a
// session is not guarded: an agent that is not connected fails it with "Агент не подключён", which
// is logged and not shown. A card answer that did not go out shows its reason in the alert strip and
// throws to the workspace, which keeps the card open.
import { quietly } from "../kit/quietly";
import type { DesktopController } from "../state/desktopController";
import { failureText } from "../state/failureText";
import type { ApprovalDecision, SendMessageRequest } from "../state/viewRecords";
import type { WorkspaceShellHandlers } from "../workspace/WorkspaceShell";
import type { ActiveAgent } from "./activeAgent";

export interface WorkspaceWiring {
  controller: DesktopController;
  active: ActiveAgent;
  showAlert(text: string): void;
}

export function workspaceHandlers({ controller, active, showAlert }: WorkspaceWiring): WorkspaceShellHandlers {
  const answerCard = (answer: () => void) => {
    try {
      answer();
    } catch (error) {
      showAlert(error instanceof Error ? error.message : String(error));
      throw error;
    }
  };
  return {
    onSelectAgent: (id: string) => void controller.setActiveAgent(id),
    onSelectSession: (id: string) => quietly("opening a session", () => controller.openSession(active.id, id)),
    onLoadOlderMessages: () => void controller.loadOlderHistory(active.id),
    /** A failure goes to the alert strip; the workspace gives the draft back. */
    onSendMessage: (request: SendMessageRequest) => {
      const sent = controller.sendMessage(request);
      sent.catch((error: unknown) => showAlert(failureText(error)));
      return sent;
    },
    /** Offline there is nothing to retry with; a failed retry goes to the alert strip. */
    onRetryMessage: active.online
      ? (messageId: string) => void controller.retryMessage(active.id, messageId).catch((error: unknown) => showAlert(failureText(error)))
      : undefined,
    onApproveDecision: (approvalId: string, decision: ApprovalDecision) => answerCard(() => controller.respondApproval(active.id, approvalId, decision)),
    onClarifySelect: (clarifyId: string, label: string) => answerCard(() => controller.answerClarify(active.id, clarifyId, label)),
  };
}
