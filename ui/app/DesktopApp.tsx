// The main window's root: it boots the controller, keeps the window's state (settings and lock, the
// open dialog, the alert strip, the inspector and its session files), answers the host's events and
// wires the workspace and the dialogs to the controller and the active agent's connection.
// While locked only the lock screen is drawn; everything else keeps running (agents stay connected,
// the tray keeps being told, host events are still taken).
import { useCallback, useState } from "react";
import { hostInvoke } from "../state/nativeBridge";
import { extractMessageArtifacts } from "../workspace/messageArtifacts";
import { ArtifactInspector } from "../workspace/inspector/ArtifactInspector";
import { WorkspaceShell } from "../workspace/WorkspaceShell";
import { AppLockScreen } from "../dialogs/AppLockScreen";
import { selectActiveAgent } from "./activeAgent";
import { tryUpdateSettings } from "../dialogs/settings/settingsTypes";
import { CallViews } from "./CallViews";
import type { AppEnvironment } from "./appEnvironment";
import { saveArchivedFile } from "./archiveSave";
import { useTelegramPoll, useTrayStatus } from "./backgroundEffects";
import { DesktopDialogs } from "./DesktopDialogs";
import { useControllerSnapshot } from "./useControllerSnapshot";
import { useDialogs } from "./useDialogs";
import { useHostEvents } from "./useHostEvents";
import { useLauncherSide } from "./useLauncherSide";
import { useSessionFiles } from "./useSessionFiles";
import { useLockRules, useWindowSettings } from "./useWindowSettings";
import { desktopCallWindow, useWindowCall } from "./windowCall";
import { workspaceHandlers } from "./workspaceHandlers";

export function DesktopApp({ env }: { env: AppEnvironment }) {
  const { controller } = env;
  const [alert, setAlert] = useState("");
  const [inspectorOpen, setInspectorOpen] = useState(false);
  const dialogs = useDialogs();
  const showAlert = useCallback((text: string) => setAlert(text), []);

  // Effects in this order: the controller, the inactivity lock, the launcher's side, the host's
  // events, the call's end with the window, the tray, the Telegram poll, the session files.
  const { snapshot, agentsLoading } = useControllerSnapshot(controller, showAlert);
  const [settingsStore, { settings, locked }] = useWindowSettings(env);
  const call = useWindowCall(desktopCallWindow(env, snapshot, settings, locked, showAlert));
  useLockRules(settingsStore, call, dialogs.close);
  useLauncherSide(controller, env.launcherChannel, env.clock, locked, snapshot.agents);
  useHostEvents(dialogs.showPairingLink, call.toggle);
  const active = selectActiveAgent(snapshot);
  const connection = controller.connectionOf(active.id);
  useTrayStatus(snapshot.agents, call.active);
  const channelsOpen = dialogs.open === "channels" && active.online;
  useTelegramPoll(connection, channelsOpen ? active.pendingTelegramLogin : undefined, env.clock);
  const files = useSessionFiles({
    inspectorOpen,
    agentId: active.id,
    socket: connection,
    online: active.online,
    features: active.features,
    sessionKey: active.openSessionKey,
    showAlert,
  });

  if (locked) return <AppLockScreen locked pinHash={settings.appLockPinHash} onUnlock={(pin) => void settingsStore.unlock(pin)} />;

  const handlers = workspaceHandlers({ controller, active, connection, showDialog: dialogs.show, showAlert, call });
  return (
    <>
      {alert !== "" && (
        <div className="orv-alert-strip" role="alert" onClick={() => setAlert("")}>
          {alert} ×
        </div>
      )}
      <WorkspaceShell
        {...settings}
        {...handlers}
        agents={snapshot.agents}
        agentsLoading={agentsLoading}
        activeAgentId={active.id}
        sessions={active.sessions}
        sessionsLeftOut={active.leftOut.sessions}
        activeSessionId={active.activeSessionId}
        messages={active.messages}
        isStreaming={active.typing}
        hasOlderMessages={active.hasOlderMessages}
        liveVoiceActive={call.active}
        modalViewOpen={dialogs.open !== null || call.overlayOpen}
        hostFiles={env.hostPresent ? env.ports.files : undefined}
        inspectorOpen={inspectorOpen}
        onInspectorOpenChange={setInspectorOpen}
        renderInspector={(context) => (
          <ArtifactInspector
            artifacts={extractMessageArtifacts(active.messages)}
            selectedArtifact={context.selectedArtifact}
            onSelectArtifact={context.onSelectArtifact}
            onClose={context.onClose}
            files={files.items}
            filesLeftOut={files.leftOut}
            onSaveArchiveFile={(file) => saveArchivedFile(file, { socket: connection, readChunk: env.ports.files.readBytes, invoke: hostInvoke })}
            tasks={snapshot.tasksByAgent[active.id]}
            tasksLeftOut={active.leftOut.tasks}
            onRefreshTasks={() => active.online && controller.refreshTasks(active.id)}
          />
        )}
      />
      <DesktopDialogs
        controller={controller}
        active={active}
        connection={connection}
        dialogs={dialogs}
        showAlert={showAlert}
        settings={settings}
        onUpdateSettings={(partial) => settingsStore.updateSettings(partial)}
        onLockNow={() => settingsStore.lockNow()}
      />
      <CallViews
        control={call.control}
        clock={env.clock}
        onModeChange={(liveVoiceMode) => tryUpdateSettings((partial) => settingsStore.updateSettings(partial), { liveVoiceMode })}
      />
    </>
  );
}
