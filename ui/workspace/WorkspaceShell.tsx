// The main window's chat workspace: rail, sidebar, header and search, the message stream, the
// composer, the inspector slot and the palette. It keeps only transient view state (panels, the
// reply target and drafts through `useComposerDrafts`, the inspector through `useInspectorSlot`,
// search, context menu) and hands every change of a conversation to the callbacks it is given.
import { useCallback, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import type { AgentSummary, ApprovalDecision, MessageView, SendMessageRequest, SessionView } from "../state/viewRecords";
import { AgentRail } from "./AgentRail";
import { ChatHeader } from "./ChatHeader";
import { ChatSearchBar } from "./ChatSearchBar";
import { searchChatMessages, stepSearchIndex } from "./chatSearch";
import { CommandPalette } from "./CommandPalette";
import { Composer, type HostFiles } from "./Composer";
import { routeDroppedFiles, type DroppedFile, type DropZone } from "./fileDrops";
import type { InspectorArtifact } from "./inspectorRecords";
import { MessageList, type ContextMenuState } from "./MessageList";
import { AgentsLoadingPanel, NoAgentsPanel } from "./NoAgentsPanel";
import { buildPaletteItems, SLASH_COMMANDS, type PaletteAction, type PaletteItem, type PaletteModel, type SlashCommand } from "./paletteItems";
import { SessionSidebar } from "./SessionSidebar";
import {
  applySettled,
  handOver,
  LAST_REPLY_PREVIEW,
  MENU_REPLY_PREVIEW,
  pendingApproval,
  pendingClarify,
  replyPreview,
  withSettled,
  type SettledRequests,
} from "./shellState";
import { useComposerDrafts } from "./useComposerDrafts";
import { useInspectorSlot } from "./useInspectorSlot";
import { useWorkspaceHotkeys } from "./useWorkspaceHotkeys";
import { actionOfShortcut, buildWorkspaceActions, paletteActionById, paletteActionsOf, type WorkspaceActionId } from "./workspaceActions";
import type { ShortcutAction } from "./workspaceKeys";

/**
 * What the inspector slot's renderer is given. The application renders its artifact inspector
 * through `renderInspector` with this context: `selectedArtifact`, `onSelectArtifact` and `onClose`
 * go to the inspector unchanged (they follow `selectedArtifact`/`onSelectArtifact` and
 * `inspectorOpen`/`onInspectorOpenChange` when the application controls them, else the shell's own
 * state); `width` is the slot's width in px. The slot (an aside labelled "Инспектор") is shown only
 * while the inspector is open; its splitter resizes it.
 */
export interface InspectorRenderContext {
  width: number;
  activeAgent: AgentSummary | null;
  activeSession: SessionView | null;
  selectedArtifact: InspectorArtifact | null;
  onSelectArtifact: (artifact: InspectorArtifact | null) => void;
  onClose: () => void;
}

/**
 * A decision callback may answer at once or with a promise; a throw, a rejection or `false` means
 * the decision did not go through and the card stays pending.
 */
type DecisionAnswer = unknown;

export interface WorkspaceShellProps {
  agents: readonly AgentSummary[];
  /** The stored agents are still being read: no agent yet is no sign that there are none. */
  agentsLoading?: boolean;
  activeAgentId: string;
  onSelectAgent: (id: string) => void;
  sessions: readonly SessionView[];
  /** The active agent's sessions past the page's bound, not listed. */
  sessionsLeftOut?: number;
  activeSessionId: string;
  onSelectSession: (id: string) => void;
  onNewSession: () => void;
  onTogglePinSession?: (id: string) => void;
  messages: readonly MessageView[];
  isStreaming?: boolean;
  /** May answer a promise; when it rejects, the cleared draft comes back (if the user has not typed since). */
  onSendMessage: (request: SendMessageRequest) => unknown;
  onStopStreaming?: () => void;
  onTogglePinMessage?: (id: string) => void;
  onApproveDecision?: (approvalId: string, decision: ApprovalDecision) => DecisionAnswer;
  onClarifySelect?: (clarifyId: string, label: string) => DecisionAnswer;
  /** Sends a failed message of the user again; absent while the active agent is offline. */
  onRetryMessage?: (messageId: string) => void;
  /** The active conversation has older rows than the messages given. */
  hasOlderMessages?: boolean;
  onLoadOlderMessages?: () => void;
  models?: readonly PaletteModel[];
  onSelectModel?: (id: string) => void;
  slashCommands?: readonly SlashCommand[];
  extraPaletteActions?: readonly PaletteAction[];
  onExecutePaletteAction?: (id: string) => void;
  theme?: string;
  font?: string;
  iconStyle?: string;
  enterToSend?: boolean;
  liveVoiceActive?: boolean;
  /** True while a dialog, drawer, the model picker or the live-voice overlay covers the workspace. */
  modalViewOpen?: boolean;
  /** The host's file dialog and reader for the composer's "Файл" (the page's chooser without them). */
  hostFiles?: HostFiles;
  inspectorOpen?: boolean;
  onInspectorOpenChange?: (open: boolean) => void;
  initialInspectorWidth?: number;
  selectedArtifact?: InspectorArtifact | null;
  onSelectArtifact?: (artifact: InspectorArtifact | null) => void;
  /**
   * The inspector slot's content. The application renders its artifact inspector here (it holds the
   * artifacts, session files and tasks); without it the slot shows a small fallback view.
   */
  renderInspector?: (context: InspectorRenderContext) => ReactNode;
  onOpenPairing?: () => void;
  onOpenChannels?: () => void;
  onOpenSettings?: () => void;
  onOpenModelPicker?: () => void;
  onToggleLiveVoice?: () => void;
  onCaptureScreenshot?: () => Promise<unknown> | void;
}

const DEFAULT_ICON_STYLE = "icons3d";

export function WorkspaceShell(props: WorkspaceShellProps) {
  const { agents, activeAgentId, sessions, activeSessionId, onSelectAgent } = props;
  const iconStyle = props.iconStyle ?? DEFAULT_ICON_STYLE;

  const [sidebarOpen, setSidebarOpen] = useState(true);
  const inspector = useInspectorSlot(props);
  const composer = useComposerDrafts(activeAgentId);
  const { replyTo, setReplyTo, addAttachments } = composer;
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [search, setSearch] = useState({ open: false, query: "", index: 0 });
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [settled, setSettled] = useState<SettledRequests>(new Map());

  // Derived values.
  const activeAgent = useMemo(() => agents.find((a) => a.id === activeAgentId) ?? agents[0] ?? null, [agents, activeAgentId]);
  const agentSessions = useMemo(() => sessions.filter((s) => s.agentId === activeAgentId), [sessions, activeAgentId]);
  const shownSession = useMemo(() => agentSessions.find((s) => s.id === activeSessionId) ?? agentSessions[0] ?? null, [agentSessions, activeSessionId]);
  const messages = useMemo(() => applySettled(props.messages, settled.get(activeAgentId)), [props.messages, settled, activeAgentId]);
  const approval = useMemo(() => pendingApproval(messages), [messages]);
  const clarify = useMemo(() => pendingClarify(messages), [messages]);
  const hits = useMemo(() => (search.open ? searchChatMessages(messages, search.query) : []), [search.open, search.query, messages]);
  const currentHitMessage = search.open ? (hits[search.index]?.messageId ?? null) : null;
  const inspectorOpen = inspector.open;
  const { selectArtifact } = inspector;

  // The hit index starts over when the query or the session changes.
  // eslint-disable-next-line react-hooks/set-state-in-effect -- the search bar's state outlives a session switch, which resets only its index
  useEffect(() => setSearch((s) => (s.index === 0 ? s : { ...s, index: 0 })), [activeSessionId]);

  useLayoutEffect(() => {
    const root = document.documentElement;
    if (props.theme !== undefined) root.setAttribute("data-theme", props.theme);
    if (props.font !== undefined) root.setAttribute("data-font", props.font);
  }, [props.theme, props.font]);

  const routeDrop = useCallback(
    (zone: DropZone["zone"], files: readonly DroppedFile[], agentId?: string) => {
      const routing = routeDroppedFiles({ zone, agentId, activeAgentId }, files);
      addAttachments(routing.targetAgentId, routing.attachments);
      if (routing.shouldSwitchAgent) onSelectAgent(routing.targetAgentId);
    },
    [activeAgentId, addAttachments, onSelectAgent],
  );

  const onReplyMessage = useCallback(
    (message: MessageView, quote?: string) => {
      setReplyTo({ messageId: message.id, preview: replyPreview(quote ?? message.text, MENU_REPLY_PREVIEW) });
    },
    [setReplyTo],
  );

  const replyToLast = () => {
    const last = props.messages[props.messages.length - 1];
    if (last) setReplyTo({ messageId: last.id, preview: replyPreview(last.text, LAST_REPLY_PREVIEW) });
  };

  const send = () => composer.send((outgoing) => props.onSendMessage({ ...outgoing, sessionId: shownSession?.id ?? activeSessionId }));

  const { onApproveDecision, onClarifySelect } = props;
  const approve = useCallback(
    (approvalId: string, decision: ApprovalDecision) => {
      if (!onApproveDecision) return;
      const agentId = activeAgentId;
      void handOver(() => onApproveDecision(approvalId, decision)).then((ok) => {
        if (ok) setSettled((s) => withSettled(s, agentId, `a:${approvalId}`, decision));
      });
    },
    [onApproveDecision, activeAgentId],
  );
  const choose = useCallback(
    (clarifyId: string, label: string) => {
      if (!onClarifySelect) return;
      const agentId = activeAgentId;
      void handOver(() => onClarifySelect(clarifyId, label)).then((ok) => {
        if (ok) setSettled((s) => withSettled(s, agentId, `c:${clarifyId}`, label));
      });
    },
    [onClarifySelect, activeAgentId],
  );

  const closeSearch = () => setSearch({ open: false, query: "", index: 0 });
  const openSearch = () => setSearch((s) => ({ ...s, open: true }));

  const liveVoiceActive = props.liveVoiceActive === true;
  const actions = buildWorkspaceActions(
    { sidebarOpen, inspectorOpen, liveVoiceActive },
    {
      "new-session": props.onNewSession,
      "toggle-sidebar": () => setSidebarOpen((open) => !open),
      "toggle-inspector": () => inspector.setOpen(!inspectorOpen),
      "toggle-palette": () => setPaletteOpen((open) => !open),
      "open-search": openSearch,
      "toggle-voice": props.onToggleLiveVoice,
      "open-pairing": props.onOpenPairing,
      "open-channels": props.onOpenChannels,
      "open-settings": props.onOpenSettings,
      "open-model-picker": props.onOpenModelPicker,
    },
  );
  const runAction = (id: WorkspaceActionId) => actions.find((a) => a.id === id)?.run();

  const perform = (action: ShortcutAction) => {
    switch (action.type) {
      case "select_agent_index": {
        const agent = agents[action.index];
        if (agent) onSelectAgent(agent.id);
        return;
      }
      case "new_session":
      case "toggle_sidebar":
      case "toggle_inspector":
      case "toggle_command_palette":
      case "open_chat_search":
        actionOfShortcut(actions, action.type)?.run();
        return;
      case "approve_pending":
      case "deny_pending":
        if (approval) approve(approval.id, action.type === "approve_pending" ? "allowed_once" : "denied");
        return;
      case "select_clarify_choice": {
        const label = clarify?.choices[action.index];
        if (clarify && label !== undefined) choose(clarify.id, label);
        return;
      }
      case "escape":
        if (paletteOpen) setPaletteOpen(false);
        else if (contextMenu) setContextMenu(null);
        else if (search.open) closeSearch();
        else if (replyTo) setReplyTo(null);
        return;
      default: {
        const never: never = action;
        return never;
      }
    }
  };

  useWorkspaceHotkeys({
    blocked: props.modalViewOpen === true,
    context: {
      hasPendingApproval: approval !== null,
      hasPendingClarify: clarify !== null,
      clarifyChoiceCount: clarify?.choices.length ?? 0,
      paletteOpen,
    },
    perform,
  });

  // The palette.
  const { models, slashCommands, extraPaletteActions } = props;
  const paletteItems = useMemo(
    () =>
      buildPaletteItems({
        agents,
        sessions,
        models: models ?? [],
        slashCommands: slashCommands ?? SLASH_COMMANDS,
        actions: [...paletteActionsOf({ sidebarOpen, inspectorOpen, liveVoiceActive }), ...(extraPaletteActions ?? [])],
      }),
    [agents, sessions, models, slashCommands, extraPaletteActions, sidebarOpen, inspectorOpen, liveVoiceActive],
  );
  const dispatchPaletteItem = (item: PaletteItem) => {
    const target = item.targetId;
    if (!target) return;
    switch (item.category) {
      case "agent":
        onSelectAgent(target);
        return;
      case "session": {
        const session = sessions.find((s) => s.id === target);
        if (session && session.agentId !== activeAgentId) onSelectAgent(session.agentId);
        props.onSelectSession(target);
        return;
      }
      case "model":
        if (props.onSelectModel) props.onSelectModel(target);
        else props.onOpenModelPicker?.();
        return;
      case "command":
        if (target === "/new") props.onNewSession();
        else if (target === "/model") props.onOpenModelPicker?.();
        else composer.setDraft(activeAgentId, `${target} `);
        return;
      case "action": {
        const action = paletteActionById(actions, target);
        if (action) action.run();
        else props.onExecutePaletteAction?.(target);
        return;
      }
      default: {
        const never: never = item.category;
        return never;
      }
    }
  };
  const inspectorContext: InspectorRenderContext = {
    width: inspector.width,
    activeAgent,
    activeSession: shownSession,
    selectedArtifact: inspector.selectedArtifact,
    onSelectArtifact: selectArtifact,
    onClose: () => inspector.setOpen(false),
  };

  return (
    <div className="orv-shell">
      <AgentRail
        agents={agents}
        activeAgentId={activeAgentId}
        iconStyle={iconStyle}
        onSelectAgent={onSelectAgent}
        onDropFilesOnAgent={(agentId, files) => routeDrop("agent-rail", files, agentId)}
        onOpenPairing={() => props.onOpenPairing?.()}
        onOpenChannels={() => props.onOpenChannels?.()}
        onOpenSettings={() => props.onOpenSettings?.()}
      />
      {sidebarOpen ? (
        <SessionSidebar
          agent={activeAgent}
          sessions={agentSessions}
          activeSessionId={shownSession?.id ?? activeSessionId}
          iconStyle={iconStyle}
          onSelectSession={props.onSelectSession}
          onNewSession={props.onNewSession}
          onTogglePinSession={props.onTogglePinSession}
          loading={agents.length === 0 && props.agentsLoading === true}
          leftOut={props.sessionsLeftOut}
        />
      ) : null}
      <main className="orv-main">
        <ChatHeader
          agent={activeAgent}
          sessionTitle={shownSession?.title}
          iconStyle={iconStyle}
          sidebarOpen={sidebarOpen}
          inspectorOpen={inspectorOpen}
          liveVoiceActive={liveVoiceActive}
          onToggleSidebar={() => runAction("toggle-sidebar")}
          onOpenModelPicker={() => runAction("open-model-picker")}
          onToggleLiveVoice={() => runAction("toggle-voice")}
          onOpenSearch={() => runAction("open-search")}
          onToggleInspector={() => runAction("toggle-inspector")}
          onOpenCommandPalette={() => {
            if (!paletteOpen) runAction("toggle-palette");
          }}
        />
        <ChatSearchBar
          open={search.open}
          query={search.query}
          currentIndex={search.index}
          totalMatches={hits.length}
          onQueryChange={(query) => setSearch((s) => ({ ...s, query, index: 0 }))}
          onStep={(direction) => setSearch((s) => ({ ...s, index: stepSearchIndex(s.index, hits.length, direction) }))}
          onClose={closeSearch}
        />
        {agents.length === 0 && props.agentsLoading ? (
          <AgentsLoadingPanel />
        ) : agents.length === 0 ? (
          <NoAgentsPanel onOpenPairing={() => props.onOpenPairing?.()} />
        ) : (
          <>
            <MessageList
              messages={messages}
              agentName={activeAgent?.name}
              searchQuery={search.open ? search.query : ""}
              activeSearchMessageId={currentHitMessage}
              contextMenu={contextMenu}
              onSetContextMenu={setContextMenu}
              onReplyMessage={onReplyMessage}
              onTogglePinMessage={props.onTogglePinMessage}
              onInspectArtifact={selectArtifact}
              onApproveDecision={onApproveDecision ? approve : undefined}
              onClarifySelect={onClarifySelect ? choose : undefined}
              onRetryMessage={props.onRetryMessage}
              onDropFilesOnChat={(files) => routeDrop("chat-area", files)}
              readHostFile={props.hostFiles?.readBytes}
              hasOlder={props.hasOlderMessages}
              onLoadOlder={props.onLoadOlderMessages}
            />
            <Composer
              value={composer.draft}
              onChange={(text) => composer.setDraft(activeAgentId, text)}
              attachments={composer.attachments}
              onAddAttachments={(list) => addAttachments(activeAgentId, list)}
              onRemoveAttachment={(id) => composer.removeAttachment(activeAgentId, id)}
              replyTo={replyTo}
              onCancelReply={() => setReplyTo(null)}
              onReplyToLastMessage={replyToLast}
              onSend={send}
              onStopStreaming={props.onStopStreaming}
              isStreaming={props.isStreaming}
              enterToSend={props.enterToSend}
              hostFiles={props.hostFiles}
              iconStyle={iconStyle}
              liveVoiceActive={liveVoiceActive}
              onToggleLiveVoice={() => props.onToggleLiveVoice?.()}
              onCaptureScreenshot={props.onCaptureScreenshot}
              onDropFiles={(files) => routeDrop("chat-area", files)}
            />
          </>
        )}
      </main>
      {inspectorOpen ? (
        <>
          <div
            className={`orv-splitter${inspector.dragging ? " is-dragging" : ""}`}
            role="separator"
            aria-orientation="vertical"
            aria-label="Изменить ширину Инспектора"
            onMouseDown={inspector.startDrag}
          />
          <aside className="orv-inspector-slot" aria-label="Инспектор" style={{ width: inspector.width }}>
            {props.renderInspector ? props.renderInspector(inspectorContext) : <InspectorFallback context={inspectorContext} />}
          </aside>
        </>
      ) : null}
      <CommandPalette open={paletteOpen} items={paletteItems} onSelect={dispatchPaletteItem} onClose={() => setPaletteOpen(false)} />
    </div>
  );
}

/** The slot's content while the application gives no inspector. */
function InspectorFallback({ context }: { context: InspectorRenderContext }) {
  const artifact = context.selectedArtifact;
  return (
    <div className="orv-inspector-fallback">
      <div className="orv-inspector-fallback-head">
        <strong>Инспектор</strong>
        <button type="button" className="orv-mini-btn" onClick={context.onClose}>
          Закрыть
        </button>
      </div>
      {artifact ? (
        <>
          <div className="orv-inspector-fallback-title">{artifact.title}</div>
          {artifact.kind === "image" && artifact.content ? (
            <img src={artifact.content} alt={artifact.title} />
          ) : (
            <pre className="orv-code-pre">
              <code>{artifact.content}</code>
            </pre>
          )}
        </>
      ) : (
        <p className="orv-inspector-fallback-empty">Выберите фрагмент кода, таблицу или файл в сообщении, чтобы открыть его здесь.</p>
      )}
    </div>
  );
}
