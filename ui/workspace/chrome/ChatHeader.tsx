import type { AgentSummary } from "../../state/viewRecords";
import { ChevronDownIcon, CommandIcon, LockOpenIcon, PanelLeftIcon, PanelRightIcon, PhoneCallIcon, SearchIcon, SparklesIcon } from "../../kit/lineIcons";
import { displayName } from "../../state/displayName";
import { ThemedIcon } from "../../kit/ThemedIcon";
import { NOT_END_TO_END, transportLabel } from "../../kit/transportLabels";

export interface ChatHeaderProps {
  agent: AgentSummary | null;
  sessionTitle?: string;
  iconStyle: string;
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  liveVoiceActive: boolean;
  onToggleSidebar: () => void;
  onOpenModelPicker: () => void;
  onToggleLiveVoice: () => void;
  onOpenSearch: () => void;
  onToggleInspector: () => void;
  onOpenCommandPalette: () => void;
}

function SessionTitle({ title }: { title: string | undefined }) {
  return title ? (
    <div className="orv-header-session-title" title={title}>
      {title}
    </div>
  ) : null;
}

export function ChatHeader(props: ChatHeaderProps) {
  const { agent, sessionTitle, iconStyle } = props;
  const transport = agent ? transportLabel(agent.transport, agent.latencyMs) : transportLabel("offline");
  return (
    <header className="orv-chat-header">
      <div className="orv-header-left">
        <button
          type="button"
          className={`orv-icon-btn orv-header-sidebar-btn${props.sidebarOpen ? " is-active" : ""}`}
          title="Показать/скрыть панель сессий (Cmd/Ctrl+B)"
          aria-label="Переключить панель сессий"
          onClick={() => props.onToggleSidebar()}
        >
          <PanelLeftIcon size={16} />
        </button>
        <div className={`orv-header-title-wrap${agent?.notEndToEnd ? " has-protection" : ""}`}>
          <div className="orv-header-agent-row">
            <span className="orv-header-agent-name" title={agent ? agent.name : "Orv Desktop"}>
              {agent ? <bdi>{agent.name}</bdi> : "Orv Desktop"}
            </span>
            <span className={`orv-transport-pill tone-${transport.tone}`} title={transport.label}>
              <span className="dot" />
              <span className="orv-transport-label">{transport.label}</span>
            </span>
          </div>
          {agent?.notEndToEnd ? (
            <div className="orv-header-protection-row">
              <SessionTitle title={sessionTitle} />
              <span className="orv-protection-pill" title={NOT_END_TO_END.explanation}>
                <LockOpenIcon size={11} aria-hidden="true" />
                <span className="orv-protection-label">{NOT_END_TO_END.label}</span>
              </span>
            </div>
          ) : (
            <SessionTitle title={sessionTitle} />
          )}
        </div>
        <button
          type="button"
          className={agent?.model ? "orv-model-pill" : "orv-model-pill is-placeholder"}
          title="Выбрать модель и уровень размышлений"
          onClick={() => props.onOpenModelPicker()}
        >
          <ThemedIcon iconStyle={iconStyle} name="model" fallback={SparklesIcon} size={15} />
          <span className="orv-model-pill-name">{(agent?.model && displayName(agent.model)) || "Выбрать модель"}</span>
          {agent?.reasoningEffort ? <span className="orv-reasoning-tag">{agent.reasoningEffort}</span> : null}
          <ChevronDownIcon size={13} className="orv-model-pill-chevron" />
        </button>
      </div>
      <div className="orv-header-actions">
        <button type="button" className="orv-icon-btn" title="Палитра команд (Cmd/Ctrl+K)" onClick={() => props.onOpenCommandPalette()}>
          <CommandIcon size={14} />
          <span className="orv-kbd">⌘K</span>
        </button>
        <button
          type="button"
          className={`orv-icon-btn${props.liveVoiceActive ? " is-live-active" : ""}`}
          title="Живой голос"
          onClick={() => props.onToggleLiveVoice()}
        >
          <ThemedIcon iconStyle={iconStyle} name="live" fallback={PhoneCallIcon} size={16} />
          <span className="orv-btn-label">Живой голос</span>
        </button>
        <button type="button" className="orv-icon-btn" title="Поиск по диалогу (Cmd/Ctrl+F)" onClick={() => props.onOpenSearch()}>
          <SearchIcon size={15} />
          <span className="orv-btn-label">Поиск</span>
        </button>
        <button
          type="button"
          className={`orv-icon-btn${props.inspectorOpen ? " is-active" : ""}`}
          title="Инспектор (Cmd/Ctrl+I)"
          onClick={() => props.onToggleInspector()}
        >
          <PanelRightIcon size={15} />
          <span className="orv-btn-label">Инспектор</span>
        </button>
      </div>
    </header>
  );
}
