// The main window's dialogs over the workspace: the pairing dialog and the model picker, each present
// while it is the open dialog. The settings and channels drawers join here as they land.
import { PairingDialog } from "../dialogs/pairing/PairingDialog";
import { formatPairingFailures } from "../dialogs/pairing/deliverTargets";
import { ModelPicker } from "../dialogs/ModelPicker";
import type { PairingTarget } from "../connection/pairingInput";
import type { DesktopController } from "../state/desktopController";
import type { ActiveAgent } from "./activeAgent";
import { changeFavorites, changeReasoning, selectModel } from "./modelPickerWiring";
import type { Dialogs } from "./useDialogs";
import { quietly } from "./workspaceHandlers";

export interface DesktopDialogsProps {
  controller: DesktopController;
  active: ActiveAgent;
  dialogs: Dialogs;
  showAlert(text: string): void;
}

export function DesktopDialogs({ controller, active, dialogs, showAlert }: DesktopDialogsProps) {
  const socket = active.socket;
  const state = active.slot?.state.liveState;
  /** A paired target closes the dialog; a failure stays with the dialog. */
  const pairTarget = async (target: PairingTarget) => {
    await controller.pairTarget(target);
    dialogs.close();
  };
  return (
    <>
      {dialogs.open === "pair" && (
        <PairingDialog
          key={dialogs.pairingLink}
          initialMode={dialogs.pairingLink ? "link" : "qr"}
          initialLink={dialogs.pairingLink}
          onClose={dialogs.close}
          onPairedTarget={pairTarget}
          onPairingFailures={(failures) => showAlert(formatPairingFailures(failures))}
        />
      )}
      <ModelPicker
        open={dialogs.open === "models"}
        onClose={dialogs.close}
        models={active.models}
        selectedModelId={typeof state?.model === "string" ? state.model : undefined}
        favoriteModelIds={active.favorites.map((favorite) => favorite.id)}
        reasoningEffort={typeof state?.reasoning === "string" ? state.reasoning : undefined}
        onSelectModel={(model) => {
          if (socket !== undefined) selectModel(socket, active.picker, model);
        }}
        onChangeFavorites={(ids) => quietly("saving the favourites", () => socket && changeFavorites(socket, active.models, ids))}
        onChangeReasoningEffort={(level) => quietly("changing the reasoning level", () => socket && changeReasoning(socket, level))}
      />
    </>
  );
}
