// The main window's chat workspace: rail, sidebar, header and search, the message stream, the
// composer, the inspector slot and the palette. It keeps only transient view state (panels, the
// reply target and drafts through `useComposerDrafts`, the inspector through `useInspectorSlot`,
// search, context menu) and hands every change of a conversation to the callbacks it is given.
// Its props come in five groups: the conversation it draws, the handlers it calls, what its actions
// act on, the inspector slot and the appearance. Keys, palette, header, sidebar, rail and composer
// run the workspace's actions through one table (`workspaceActions`), whose entries do the work.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { AgentSummary, ApprovalDecision, MessageView, SendMessageRequest, SessionView } from "../state/viewRecords";
import { AgentRail } from "./chrome/AgentRail";
import { ChatHeader } from "./chrome/ChatHeader";
import { ChatSearchBar } from "./chrome/ChatSearchBar";
import { searchChatMessages, stepSearchIndex } from "./stream/chatSearch";
import { CommandPalette } from "./chrome/CommandPalette";
import { Composer, type HostFiles } from "./composer/Composer";
import { routeDroppedFiles, type DroppedFile, type DropZone } from "./composer/fileDrops";
import type { InspectorArtifact } from "./inspector/inspectorRecords";
import { MessageList, type ContextMenuState } from "./stream/MessageList";
import { AgentsLoadingPanel, NoAgentsPanel } from "./chrome/NoAgentsPanel";
import { buildPaletteItems, SLASH_COMMANDS, type PaletteItem } from "./chrome/paletteItems";
import { watchScrolling } from "./stream/scrollPainting";
import { SessionSidebar } from "./chrome/SessionSidebar";
import { handOver, LAST_REPLY_PREVIEW, MENU_REPLY_PREVIEW, pendingApproval, pendingClarify, replyPreview } from "./shellState";
import { useComposerDrafts } from "./composer/useComposerDrafts";
import { inspectorScope, useInspectorSlot } from "./inspector/useInspectorSlot";
import { useWorkspaceHotkeys } from "./useWorkspaceHotkeys";
import {
  paletteActionById,
  paletteActionsOf,
  runWorkspaceAction,
  typedCommandAction,
  type ActionContext,
  type ActionDeps,
  type WorkspaceActionId,
} from "./workspaceActions";
import { redrawnOnData } from "./redrawnOnData";
import { PaneBoundary } from "../kit/DrawingBoundary";

// The rail and the panes that show the active agent, drawn again only when their data changed: a
// change to another agent redraws the rail alone, a message for the active one its panes alone.
const SteadyAgentRail = redrawnOnData(AgentRail);
const SteadyMessageList = redrawnOnData(MessageList);
const SteadyChatHeader = redrawnOnData(ChatHeader);
const SteadyComposer = redrawnOnData(Composer);
const SteadySessionSidebar = redrawnOnData(SessionSidebar);
import type { ShortcutAction } from "./workspaceKeys";

/**
 * What the inspector slot's renderer is given. The application renders its artifact inspector
 * through the inspector group's `render` with this context: `selectedArtifact`, `onSelectArtifact`
 * and `onClose` go to the inspector unchanged (the selection is the shell's own; the open flag is the
 * application's when it gives `open` and `onOpenChange`); `width` is the slot's width in px. The slot (an aside labelled "Инспектор") is shown only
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
 * A decision callback may answer at once or with a promise; a throw or a rejection (the decision
 * did not go out) is the callback's to report. A card shows its answer once the messages do.
 */
type DecisionAnswer = unknown;

/** What the shell draws: the agents, the active agent's sessions and conversation, and the call flag. */
export interface WorkspaceConversation {
  agents: readonly AgentSummary[];
  /** The stored agents are still being read: no agent yet is no sign that there are none. */
  agentsLoading?: boolean;
  activeAgentId: string;
  sessions: readonly SessionView[];
  /** The active agent's sessions past the page's bound, not listed. */
  sessionsLeftOut?: number;
  activeSessionId: string;
  messages: readonly MessageView[];
  isStreaming?: boolean;
  /** The active conversation has older rows than the messages given. */
  hasOlderMessages?: boolean;
  liveVoiceActive?: boolean;
}

/**
 * What the shell calls for what acts on one thing it shows (an agent, a session, a draft, a card, a
 * message, the history); the workspace's actions go through their table instead. A handler that is
 * absent does nothing.
 */
export interface WorkspaceShellHandlers {
  onSelectAgent: (id: string) => void;
  onSelectSession: (id: string) => void;
  /** May answer a promise; when it rejects, the cleared draft comes back (if the user has not typed since). */
  onSendMessage: (request: SendMessageRequest) => unknown;
  onApproveDecision?: (approvalId: string, decision: ApprovalDecision) => DecisionAnswer;
  onClarifySelect?: (clarifyId: string, label: string) => DecisionAnswer;
  /** Sends a failed message of the user again; absent while the active agent is offline. */
  onRetryMessage?: (messageId: string) => void;
  onLoadOlderMessages?: () => void;
}

/** The inspector slot: its open flag when the application keeps it, and its content. */
export interface WorkspaceInspector {
  /** Absent: the shell's own flag. */
  open?: boolean;
  /** Receives every change of the open flag. */
  onOpenChange?: (open: boolean) => void;
  /**
   * The slot's content. The application renders its artifact inspector here (it holds the
   * artifacts, session files and tasks); without it the slot shows a small fallback view.
   */
  render?: (context: InspectorRenderContext) => ReactNode;
}

/** The settings the shell draws with. */
export interface WorkspaceAppearance {
  theme?: string;
  font?: string;
  iconStyle?: string;
  enterToSend?: boolean;
}

export interface WorkspaceShellProps {
  conversation: WorkspaceConversation;
  handlers: WorkspaceShellHandlers;
  /** What the workspace's actions act on: the controller for the active agent, the dialogs, the call. */
  deps: ActionDeps;
  inspector?: WorkspaceInspector;
  appearance?: WorkspaceAppearance;
  /** True while a dialog, drawer, the model picker or the live-voice overlay covers the workspace. */
  modalViewOpen?: boolean;
  /** The host's file dialog and reader for the composer's "Файл" (the page's chooser without them). */
  hostFiles?: HostFiles;
}

const DEFAULT_ICON_STYLE = "icons3d";

const NO_APPEARANCE: WorkspaceAppearance = {};
const NO_INSPECTOR: WorkspaceInspector = {};

export function WorkspaceShell(props: WorkspaceShellProps) {
  const { conversation, handlers: on } = props;
  const { agents, activeAgentId, sessions, activeSessionId } = conversation;
  const { onSelectAgent } = on;
  const appearance = props.appearance ?? NO_APPEARANCE;
  const slot = props.inspector ?? NO_INSPECTOR;
  const iconStyle = appearance.iconStyle ?? DEFAULT_ICON_STYLE;

  const [sidebarOpen, setSidebarOpen] = useState(true);
  const inspector = useInspectorSlot(slot, inspectorScope(activeAgentId, activeSessionId));
  // The glass loses its blur while anything in the workspace scrolls (scrollPainting.ts).
  const shellRoot = useRef<HTMLDivElement>(null);
  useEffect(() => (shellRoot.current ? watchScrolling(shellRoot.current) : undefined), []);
  const composer = useComposerDrafts(activeAgentId);
  const { replyTo, setReplyTo, addAttachments } = composer;
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [search, setSearch] = useState({ open: false, query: "", index: 0 });
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);

  // Derived values.
  const activeAgent = useMemo(() => agents.find((a) => a.id === activeAgentId) ?? agents[0] ?? null, [agents, activeAgentId]);
  const agentSessions = useMemo(() => sessions.filter((s) => s.agentId === activeAgentId), [sessions, activeAgentId]);
  const shownSession = useMemo(() => agentSessions.find((s) => s.id === activeSessionId) ?? agentSessions[0] ?? null, [agentSessions, activeSessionId]);
  const { messages } = conversation;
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
    if (appearance.theme !== undefined) root.setAttribute("data-theme", appearance.theme);
    if (appearance.font !== undefined) root.setAttribute("data-font", appearance.font);
  }, [appearance.theme, appearance.font]);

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
    const last = conversation.messages[conversation.messages.length - 1];
    if (last) setReplyTo({ messageId: last.id, preview: replyPreview(last.text, LAST_REPLY_PREVIEW) });
  };

  const { onApproveDecision, onClarifySelect } = on;
  const approve = useCallback(
    (approvalId: string, decision: ApprovalDecision) => {
      if (onApproveDecision) void handOver(() => onApproveDecision(approvalId, decision));
    },
    [onApproveDecision],
  );
  const choose = useCallback(
    (clarifyId: string, label: string) => {
      if (onClarifySelect) void handOver(() => onClarifySelect(clarifyId, label));
    },
    [onClarifySelect],
  );

  const closeSearch = () => setSearch({ open: false, query: "", index: 0 });
  const openSearch = () => setSearch((s) => ({ ...s, open: true }));

  const liveVoiceActive = conversation.liveVoiceActive === true;
  const actionContext: ActionContext = {
    ...props.deps,
    toggleSidebar: () => setSidebarOpen((open) => !open),
    toggleInspector: () => inspector.setOpen(!inspectorOpen),
    togglePalette: () => setPaletteOpen((open) => !open),
    openSearch,
  };
  const runAction = (id: WorkspaceActionId) => runWorkspaceAction(id, actionContext);

  // A typed "/new", "/model" or "/stop" does what its button does; everything else goes to the agent.
  const send = () =>
    composer.send((outgoing) => {
      const typed = typedCommandAction(outgoing.text, outgoing.attachments.length);
      if (typed !== undefined) return runAction(typed);
      return on.onSendMessage({ ...outgoing, sessionId: shownSession?.id ?? activeSessionId });
    });

  const perform = (action: ShortcutAction) => {
    switch (action.type) {
      case "select_agent_index": {
        const agent = agents[action.index];
        if (agent) onSelectAgent(agent.id);
        return;
      }
      case "action":
        runAction(action.id);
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
  const paletteItems = useMemo(
    () =>
      buildPaletteItems({
        agents,
        sessions,
        models: [],
        slashCommands: SLASH_COMMANDS,
        actions: paletteActionsOf({ sidebarOpen, inspectorOpen, liveVoiceActive }),
      }),
    [agents, sessions, sidebarOpen, inspectorOpen, liveVoiceActive],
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
        on.onSelectSession(target);
        return;
      }
      case "model":
        runAction("open-model-picker");
        return;
      case "command":
        if (target === "/new") runAction("new-session");
        else if (target === "/model") runAction("open-model-picker");
        else composer.setDraft(activeAgentId, `${target} `);
        return;
      case "action": {
        const id = paletteActionById(target);
        if (id !== undefined) runAction(id);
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
    <div className="orv-shell" ref={shellRoot}>
      <PaneBoundary name="Агенты" className="orv-rail">
        {() => (
          <SteadyAgentRail
            agents={agents}
            activeAgentId={activeAgentId}
            iconStyle={iconStyle}
            onSelectAgent={onSelectAgent}
            onDropFilesOnAgent={(agentId, files) => routeDrop("agent-rail", files, agentId)}
            onOpenPairing={() => runAction("open-pairing")}
            onOpenChannels={() => runAction("open-channels")}
            onOpenSettings={() => runAction("open-settings")}
          />
        )}
      </PaneBoundary>
      {sidebarOpen ? (
        <PaneBoundary name="Диалоги" className="orv-sidebar" resetKey={activeAgentId}>
          {() => (
            <SteadySessionSidebar
              agent={activeAgent}
              sessions={agentSessions}
              activeSessionId={shownSession?.id ?? activeSessionId}
              iconStyle={iconStyle}
              onSelectSession={on.onSelectSession}
              onNewSession={() => runAction("new-session")}
              loading={agents.length === 0 && conversation.agentsLoading === true}
              leftOut={conversation.sessionsLeftOut}
            />
          )}
        </PaneBoundary>
      ) : null}
      <main className="orv-main">
        <PaneBoundary name="Заголовок" className="orv-chat-header" resetKey={activeAgentId}>
          {() => (
            <SteadyChatHeader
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
          )}
        </PaneBoundary>
        <ChatSearchBar
          open={search.open}
          query={search.query}
          currentIndex={search.index}
          totalMatches={hits.length}
          onQueryChange={(query) => setSearch((s) => ({ ...s, query, index: 0 }))}
          onStep={(direction) => setSearch((s) => ({ ...s, index: stepSearchIndex(s.index, hits.length, direction) }))}
          onClose={closeSearch}
        />
        {agents.length === 0 && conversation.agentsLoading ? (
          <AgentsLoadingPanel />
        ) : agents.length === 0 ? (
          <NoAgentsPanel onOpenPairing={() => runAction("open-pairing")} />
        ) : (
          <>
            <PaneBoundary name="Лента сообщений" className="orv-chat-stream" resetKey={activeAgentId}>
              {() => (
                <SteadyMessageList
                  messages={messages}
                  agentName={activeAgent?.name}
                  searchQuery={search.open ? search.query : ""}
                  activeSearchMessageId={currentHitMessage}
                  contextMenu={contextMenu}
                  onSetContextMenu={setContextMenu}
                  onReplyMessage={onReplyMessage}
                  onInspectArtifact={selectArtifact}
                  onApproveDecision={onApproveDecision ? approve : undefined}
                  onClarifySelect={onClarifySelect ? choose : undefined}
                  onRetryMessage={on.onRetryMessage}
                  onDropFilesOnChat={(files) => routeDrop("chat-area", files)}
                  readHostFile={props.hostFiles?.readBytes}
                  hasOlder={conversation.hasOlderMessages}
                  onLoadOlder={on.onLoadOlderMessages}
                />
              )}
            </PaneBoundary>
            <PaneBoundary name="Поле ввода" resetKey={activeAgentId}>
              {() => (
                <SteadyComposer
                  value={composer.draft}
                  onChange={(text) => composer.setDraft(activeAgentId, text)}
                  attachments={composer.attachments}
                  onAddAttachments={(list) => addAttachments(activeAgentId, list)}
                  onRemoveAttachment={(id) => composer.removeAttachment(activeAgentId, id)}
                  replyTo={replyTo}
                  onCancelReply={() => setReplyTo(null)}
                  onReplyToLastMessage={replyToLast}
                  onSend={send}
                  onStopStreaming={() => runAction("stop-reply")}
                  isStreaming={conversation.isStreaming}
                  enterToSend={appearance.enterToSend}
                  hostFiles={props.hostFiles}
                  iconStyle={iconStyle}
                  liveVoiceActive={liveVoiceActive}
                  onToggleLiveVoice={() => runAction("toggle-voice")}
                  onDropFiles={(files) => routeDrop("chat-area", files)}
                />
              )}
            </PaneBoundary>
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
            <PaneBoundary name="Инспектор" resetKey={activeAgentId} onClose={inspectorContext.onClose}>
              {() => (slot.render ? slot.render(inspectorContext) : <InspectorFallback context={inspectorContext} />)}
            </PaneBoundary>
          </aside>
        </>
      ) : null}
      <PaneBoundary name="Палитра команд" className="is-dialog" shown={paletteOpen} resetKey={paletteOpen} onClose={() => setPaletteOpen(false)}>
        {() => <CommandPalette open={paletteOpen} items={paletteItems} onSelect={dispatchPaletteItem} onClose={() => setPaletteOpen(false)} />}
      </PaneBoundary>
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
