// The workspace shell's callbacks over the controller, for the active agent. The commands (opening
// a session, a new session, stop, the model list) are not guarded: an agent that is not connected
// fails them with "Агент не подключён", which is logged and not shown. A card answer that did not go
// out shows its reason in the alert strip and throws to the workspace, which keeps the card open.
import type { DesktopController } from "../state/desktopController";
import { failureText } from "../state/failureText";
import type { ApprovalDecision, SendMessageRequest } from "../state/viewRecords";
import type { WorkspaceShellActions } from "../workspace/WorkspaceShell";
import type { ActiveAgent } from "./activeAgent";
import type { DialogKind } from "./useDialogs";
import type { WindowCall } from "./windowCall";

export interface WorkspaceWiring {
  controller: DesktopController;
  active: ActiveAgent;
  showDialog(kind: DialogKind): void;
  showAlert(text: string): void;
  call: WindowCall;
}

/** Runs a request whose failure is logged only. */
export function quietly(what: string, call: () => unknown): void {
  try {
    call();
  } catch (error) {
    console.warn(`${what} failed`, error);
  }
}

export function workspaceHandlers({ controller, active, showDialog, showAlert, call }: WorkspaceWiring): WorkspaceShellActions {
  const answerCard = (answer: () => void) => {
    try {
      answer();
    } catch (error) {
      showAlert(error instanceof Error ? error.message : String(error));
      throw error;
    }
  };
  /** Online: the action; offline: the pairing dialog. */
  const whenOnline = (action: () => void) => () => (active.online ? action() : showDialog("pair"));
  return {
    onSelectAgent: (id: string) => void controller.setActiveAgent(id),
    onSelectSession: (id: string) => quietly("opening a session", () => controller.openSession(active.id, id)),
    onLoadOlderMessages: () => void controller.loadOlderHistory(active.id),
    onNewSession: whenOnline(() => quietly("a new session", () => controller.newSession(active.id))),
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
    onStopStreaming: () => quietly("stopping the reply", () => controller.stopReply(active.id)),
    onApproveDecision: (approvalId: string, decision: ApprovalDecision) => answerCard(() => controller.respondApproval(active.id, approvalId, decision)),
    onClarifySelect: (clarifyId: string, label: string) => answerCard(() => controller.answerClarify(active.id, clarifyId, label)),
    /** The drawers open first; a request their link can no longer carry is logged, and the drawer shows the link's state. */
    onOpenSettings: () => {
      showDialog("settings");
      if (active.online) quietly("asking for the devices", () => controller.refreshDevices(active.id));
    },
    onOpenChannels: whenOnline(() => {
      showDialog("channels");
      quietly("asking for the channels", () => controller.requestChannels(active.id));
    }),
    onOpenModelPicker: whenOnline(() => {
      quietly("asking for the models", () => controller.requestModels(active.id));
      showDialog("models");
    }),
    onToggleLiveVoice: call.toggle,
    onOpenPairing: () => showDialog("pair"),
  };
}
