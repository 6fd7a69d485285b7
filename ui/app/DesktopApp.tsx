// The main window's root: it boots the controller, keeps the window's state (settings and lock, the
// open dialog, the alert strip, the inspector and its session files), answers the host's events and
// wires the workspace and the dialogs to the controller, their only way to the agents, and hands them
// the window's host (`HostContext`), their only way to the host.
// While locked only the lock screen is drawn; everything else keeps running (agents stay connected,
// the tray keeps being told, host events are still taken).
import { useCallback, useEffect, useState } from "react";
import { PaneBoundary } from "../kit/DrawingBoundary";
import { HostContext } from "../kit/hostContext";
import { createArtifactExtractor } from "../workspace/inspector/messageArtifacts";
import { ArtifactInspector } from "../workspace/inspector/ArtifactInspector";
import { WorkspaceShell } from "../workspace/WorkspaceShell";
import { AppLockScreen } from "../dialogs/AppLockScreen";
import { failureText } from "../state/failureText";
import { createActiveAgentSelector } from "./activeAgent";
import { tryUpdateSettings } from "../dialogs/settings/settingsTypes";
import { CallViews } from "./CallViews";
import type { AppEnvironment } from "./appEnvironment";
import { saveArchivedFile } from "./archiveSave";
import { useTelegramPoll, useTrayStatus, useVaultKeyOnDisk } from "./backgroundEffects";
import { DesktopDialogs } from "./DesktopDialogs";
import { useDesktopState } from "./useDesktopState";
import { useDialogs } from "./useDialogs";
import { useHostEvents } from "./useHostEvents";
import { useLauncherSide } from "./useLauncherSide";
import { useSessionFiles } from "./useSessionFiles";
import { useLockRules, useWindowSettings } from "./useWindowSettings";
import { useWindowLook } from "./windowLook";
import { desktopCallWindow, useWindowCall } from "./windowCall";
import { currentAlert, windowAlert, type WindowAlert } from "./windowAlert";
import { WindowBoundary } from "./WindowBoundary";
import { workspaceHandlers } from "./workspaceHandlers";

export function DesktopApp({ env }: { env: AppEnvironment }) {
  const { controller, host } = env;
  const [alert, setAlert] = useState<WindowAlert | null>(null);
  const [inspectorOpen, setInspectorOpen] = useState(false);
  const dialogs = useDialogs();
  const showAlert = useCallback((text: string) => setAlert(windowAlert(text)), []);

  // Effects in this order: the store's refused writes, the controller, the inactivity lock, the
  // window's look, the launcher's side, the host's events, the call's end with the window, the tray,
  // the Telegram poll, the session files, the vault key's place.
  useEffect(() => env.storeWrites.subscribe((error) => showAlert(failureText(error))), [env.storeWrites, showAlert]);
  const { state, agentsLoading } = useDesktopState(controller, showAlert);
  const [settingsStore, { settings, locked }] = useWindowSettings(env);
  useWindowLook(host, settings);
  const call = useWindowCall(desktopCallWindow(env, state, settings, locked, showAlert));
  useLockRules(settingsStore, call, dialogs.close);
  useLauncherSide(controller, env.launcherChannel, env.clock, locked, state.agents);
  useHostEvents(host, dialogs.showPairingLink, call.toggle, showAlert, showAlert);
  const [selectActiveAgent] = useState(createActiveAgentSelector);
  const [extractMessageArtifacts] = useState(createArtifactExtractor);
  const active = selectActiveAgent(state);
  // A text about a state that has ended goes with it.
  const shownAlert = currentAlert(alert, active.id, state.agents);
  if (shownAlert !== alert) setAlert(shownAlert);
  useTrayStatus(host, state.agents, call.active);
  const channelsOpen = dialogs.open === "channels" && active.online;
  useTelegramPoll(controller, active.id, channelsOpen ? active.pendingTelegramLogin : undefined, env.clock);
  const files = useSessionFiles({
    inspectorOpen,
    agentId: active.id,
    controller,
    online: active.online,
    features: active.features,
    sessionKey: active.openSessionKey,
    showAlert,
  });
  const vaultKey = useVaultKeyOnDisk(host);
  const hostFiles = host.isNativeHost() ? env.ports.files : undefined;

  const handlers = workspaceHandlers({ controller, active, showAlert });

  if (locked) return <AppLockScreen locked pinHash={settings.appLockPinHash} onUnlock={(pin) => void settingsStore.unlock(pin)} />;

  return (
    <HostContext.Provider value={host}>
      {/* the strip takes a row of its own above the workspace: it never covers a control */}
      <div className="orv-window">
        {alert !== null && (
          <div className="orv-alert-strip" role="alert" onClick={() => setAlert(null)}>
            {alert.text} ×
          </div>
        )}
        <WindowBoundary
          agents={state.agents}
          activeAgentId={active.id}
          iconStyle={settings.iconStyle}
          onSelectAgent={handlers.onSelectAgent}
          showDialog={dialogs.show}
          reload={() => window.location.reload()}
        >
          {() => (
            <WorkspaceShell
              conversation={{
                agents: state.agents,
                agentsLoading,
                activeAgentId: active.id,
                sessions: active.sessions,
                sessionsLeftOut: active.leftOut.sessions,
                activeSessionId: active.activeSessionId,
                messages: active.messages,
                isStreaming: active.typing,
                hasOlderMessages: active.hasOlderMessages,
                liveVoiceActive: call.active,
              }}
              handlers={handlers}
              deps={{ controller, agent: active, showDialog: dialogs.show, toggleCall: call.toggle }}
              appearance={{ theme: settings.theme, font: settings.font, iconStyle: settings.iconStyle, enterToSend: settings.enterToSend }}
              modalViewOpen={dialogs.open !== null || call.overlayOpen}
              hostFiles={hostFiles}
              inspector={{
                open: inspectorOpen,
                onOpenChange: setInspectorOpen,
                render: (context) => (
                  <ArtifactInspector
                    artifacts={extractMessageArtifacts(active.messages)}
                    selectedArtifact={context.selectedArtifact}
                    onSelectArtifact={context.onSelectArtifact}
                    onClose={context.onClose}
                    files={files.items}
                    filesLeftOut={files.leftOut}
                    hostFiles={hostFiles}
                    onSaveArchiveFile={(file) =>
                      saveArchivedFile(file, {
                        download: (fileId) => controller.downloadArchivedFile(active.id, fileId),
                        readChunk: env.ports.files.readBytes,
                        invoke: host.call,
                      })
                    }
                    tasks={state.records.get(active.id)?.tasks}
                    tasksLeftOut={active.leftOut.tasks}
                    onRefreshTasks={() => active.online && controller.refreshTasks(active.id)}
                  />
                ),
              }}
            />
          )}
        </WindowBoundary>
      </div>
      <DesktopDialogs
        controller={controller}
        active={active}
        dialogs={dialogs}
        showAlert={showAlert}
        settings={settings}
        onUpdateSettings={(partial) => settingsStore.updateSettings(partial)}
        onLockNow={() => settingsStore.lockNow()}
        vaultKeyOnDisk={vaultKey.onDisk}
        onUseKeyring={vaultKey.askKeyring}
      />
      <PaneBoundary name="Звонок" className="is-dialog">
        {() => (
          <CallViews
            control={call.control}
            clock={env.clock}
            onModeChange={(liveVoiceMode) => tryUpdateSettings((partial) => settingsStore.updateSettings(partial), { liveVoiceMode })}
          />
        )}
      </PaneBoundary>
    </HostContext.Provider>
  );
}
