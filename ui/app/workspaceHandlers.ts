// The workspace shell's callbacks over the controller, the pool and the active agent's connection.
// Connection calls go to the active agent's connection and do nothing without one; the direct ones
// (opening a session, commands) are not guarded: a connection that is down fails them with its own
// error, which is logged and not shown. Card answers throw to the workspace, which keeps the card open.
import type { DesktopController, SendMessageRequest } from "../state/desktopController";
import { failureText } from "../state/launcherMainSide";
import type { ApprovalDecision } from "../workspace/shellState";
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

/** Sends the first choice of the active agent's action card `actionId` whose label is `label`. */
export function answerClarify(active: ActiveAgent, actionId: string, label: string): void {
  const message = active.slot?.state.messages.find((each) => each.actionFrame?.id === actionId);
  const choice = message?.actionFrame?.choices.find((each) => each.label === label);
  if (choice !== undefined) active.socket?.sendCallback(choice.data);
}

/** Runs a direct connection call; its failure is logged only. */
export function quietly(what: string, call: () => unknown): void {
  try {
    call();
  } catch (error) {
    console.warn(`${what} failed`, error);
  }
}

export function workspaceHandlers({ controller, active, showDialog, showAlert, call }: WorkspaceWiring) {
  const socket = active.socket;
  /** Online: the action; offline: the pairing dialog. */
  const whenOnline = (action: () => void) => () => (active.online ? action() : showDialog("pair"));
  return {
    onSelectAgent: (id: string) => void controller.pool.setActive(id),
    onSelectSession: (id: string) => quietly("opening a session", () => socket?.openSession(id)),
    onLoadOlderMessages: () => void controller.pool.loadOlderHistory(active.id),
    onNewSession: whenOnline(() => {
      controller.pool.beginNewSession(active.id);
      quietly("a new session", () => socket?.sendText("/new"));
    }),
    /** A failure goes to the alert strip; the workspace gives the draft back. */
    onSendMessage: (request: SendMessageRequest) => {
      const sent = controller.sendMessage(request);
      sent.catch((error: unknown) => showAlert(failureText(error)));
      return sent;
    },
    onStopStreaming: () => quietly("stopping the reply", () => socket?.sendText("/stop")),
    onApproveDecision: (approvalId: string, decision: ApprovalDecision) => controller.respondApproval(active.id, approvalId, decision),
    onClarifySelect: (clarifyId: string, label: string) => answerClarify(active, clarifyId, label),
    onOpenSettings: () => {
      showDialog("settings");
      if (active.online) controller.refreshDevices(active.id);
    },
    onOpenChannels: whenOnline(() => {
      controller.requestChannels(active.id);
      showDialog("channels");
    }),
    onOpenModelPicker: whenOnline(() => {
      quietly("asking for the models", () => socket?.sendText("/model"));
      showDialog("models");
    }),
    onToggleLiveVoice: call.toggle,
    onOpenPairing: () => showDialog("pair"),
  };
}
