import { useState, type KeyboardEvent } from "react";
import type { AgentSummary, SessionView } from "../state/viewRecords";
import { CrossIcon, PinIcon, PlusIcon, SearchIcon } from "./lineIcons";
import { filterSessions, formatRelativeTime } from "./sessionList";
import { ThemedIcon } from "./ThemedIcon";

export interface SessionSidebarProps {
  agent: AgentSummary | null;
  sessions: readonly SessionView[];
  activeSessionId: string;
  iconStyle: string;
  onSelectSession: (id: string) => void;
  onNewSession: () => void;
  onTogglePinSession?: (id: string) => void;
  /** The stored agents are still being read: an empty list says nothing yet, so no note is shown. */
  loading?: boolean;
}

export function SessionSidebar(props: SessionSidebarProps) {
  const { agent, sessions, activeSessionId, iconStyle, onTogglePinSession } = props;
  const [filter, setFilter] = useState("");
  const listed = filterSessions(sessions, filter);
  const pinned = listed.filter((s) => s.pinned === true);
  const others = listed.filter((s) => s.pinned !== true);

  const row = (session: SessionView) => {
    const open = () => props.onSelectSession(session.id);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
      e.preventDefault();
      open();
    };
    const pinLabel = session.pinned ? "Открепить диалог" : "Закрепить диалог";
    return (
      <div
        key={session.id}
        role="button"
        tabIndex={0}
        className={`orv-session-item${session.id === activeSessionId ? " is-active" : ""}`}
        onClick={open}
        onKeyDown={onKeyDown}
      >
        <div className="orv-session-row">
          <span className="orv-session-title">{session.title}</span>
          <span className="orv-session-time">{formatRelativeTime(session.updatedAt)}</span>
          {onTogglePinSession && (
            <button
              type="button"
              className={`orv-session-pin-btn${session.pinned ? " is-pinned" : ""}`}
              title={pinLabel}
              aria-label={pinLabel}
              onClick={(e) => {
                e.stopPropagation();
                onTogglePinSession(session.id);
              }}
              onKeyDown={(e) => e.stopPropagation()}
            >
              <PinIcon size={12} />
            </button>
          )}
        </div>
        <div className="orv-session-row">
          <span className="orv-session-preview">{session.preview || "Пустой диалог"}</span>
          {session.unreadCount !== undefined && session.unreadCount !== 0 && <span className="orv-kbd orv-session-unread">{session.unreadCount}</span>}
        </div>
      </div>
    );
  };

  return (
    <aside className="orv-sidebar" aria-label="Диалоги агента">
      <div className="orv-sidebar-top">
        <div className="orv-sidebar-head">
          <span className="orv-sidebar-agent-name">{agent ? <bdi>{agent.name}</bdi> : "Агент не выбран"}</span>
          <span className="orv-kbd">⌘B</span>
        </div>
        <button type="button" className="orv-btn-new-chat" title="Создать новый диалог (Cmd/Ctrl+N)" onClick={() => props.onNewSession()}>
          <span className="orv-btn-new-chat-left">
            <ThemedIcon iconStyle={iconStyle} name="new_chat" fallback={PlusIcon} size={16} />
            Новый диалог
          </span>
          <span className="orv-kbd">⌘N</span>
        </button>
        <div className="orv-sidebar-search">
          <SearchIcon size={14} className="orv-sidebar-search-icon" />
          <input
            type="text"
            value={filter}
            placeholder="Поиск по истории..."
            aria-label="Поиск по истории диалогов"
            onChange={(e) => setFilter(e.target.value)}
          />
          {filter !== "" && (
            <button type="button" className="orv-search-nav-btn" aria-label="Очистить поиск" onClick={() => setFilter("")}>
              <CrossIcon size={13} />
            </button>
          )}
        </div>
      </div>
      <div className="orv-sidebar-list">
        {pinned.length > 0 && <div className="orv-sidebar-section-label">Закреплённые</div>}
        {pinned.map(row)}
        {others.length > 0 && pinned.length > 0 && <div className="orv-sidebar-section-label">Диалоги</div>}
        {others.map(row)}
        {listed.length === 0 && props.loading !== true && (
          <div className="orv-sidebar-empty">{filter !== "" ? "Совпадений не найдено" : "Нет диалогов. Нажмите «Новый диалог»."}</div>
        )}
      </div>
    </aside>
  );
}
