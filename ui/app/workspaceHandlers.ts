// The workspace shell's callbacks over the controller and the active agent's connection.
// Connection calls go to the active agent's connection and do nothing without one; the direct ones
// (opening a session, commands) are not guarded: a connection that is down fails them with its own
// error, which is logged and not shown. A card answer that did not go out shows its reason in the
// alert strip and throws to the workspace, which keeps the card open.
import type { AgentConnection } from "../connection/agentConnection";
import type { DesktopController } from "../state/desktopController";
import { failureText } from "../state/failureText";
import type { ApprovalDecision, SendMessageRequest } from "../state/viewRecords";
import type { ActiveAgent } from "./activeAgent";
import type { DialogKind } from "./useDialogs";
import type { WindowCall } from "./windowCall";

export interface WorkspaceWiring {
  controller: DesktopController;
  active: ActiveAgent;
  /** The active agent's connection; none without an active agent. */
  connection: AgentConnection | undefined;
  showDialog(kind: DialogKind): void;
  showAlert(text: string): void;
  call: WindowCall;
}

/** Runs a direct connection call; its failure is logged only. */
export function quietly(what: string, call: () => unknown): void {
  try {
    call();
  } catch (error) {
    console.warn(`${what} failed`, error);
  }
}

export function workspaceHandlers({ controller, active, connection: socket, showDialog, showAlert, call }: WorkspaceWiring) {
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
    onSelectSession: (id: string) => quietly("opening a session", () => socket?.openSession(id)),
    onLoadOlderMessages: () => void controller.loadOlderHistory(active.id),
    onNewSession: whenOnline(() => {
      controller.beginNewSession(active.id);
      quietly("a new session", () => socket?.sendText("/new"));
    }),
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
    onStopStreaming: () => quietly("stopping the reply", () => socket?.sendText("/stop")),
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
      quietly("asking for the models", () => socket?.sendText("/model"));
      showDialog("models");
    }),
    onToggleLiveVoice: call.toggle,
    onOpenPairing: () => showDialog("pair"),
  };
}
