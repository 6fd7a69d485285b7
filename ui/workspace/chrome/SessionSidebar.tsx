import { useLayoutEffect, useMemo, useRef, useState, type Key, type KeyboardEvent } from "react";
import type { AgentSummary, SessionView } from "../../state/viewRecords";
import { CrossIcon, PinIcon, PlusIcon } from "../../kit/lineIcons";
import { SearchField } from "../../kit/SearchField";
import { displayText } from "../stream/bubbleBounds";
import { filterSessions, formatRelativeTime } from "./sessionList";
import { RowBoundary } from "../../kit/DrawingBoundary";
import { ThemedIcon } from "../../kit/ThemedIcon";
import { LeftOutNote, ListSpacer, useVirtualRows, type ListLayout } from "../../kit/virtualRows";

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
  /** The agent's sessions past the page's bound, not listed. */
  leftOut?: number;
}

/** The list's padding and gap (sidebar.css). */
const SIDEBAR_LIST_LAYOUT: ListLayout = { paddingStartPx: 8, paddingEndPx: 8, gapPx: 4 };
const SESSION_ROW_ESTIMATE_PX = 58;
const SIDEBAR_LIST_UNMEASURED_PX = 600;

/** One line of the list: a section label or a session. */
type SidebarEntry = { label: string } | { session: SessionView };

/** The pinned sessions under their label, then the others, headed "Диалоги" only when pinned ones are shown too. */
function sidebarEntries(listed: readonly SessionView[]): SidebarEntry[] {
  const pinned = listed.filter((s) => s.pinned === true);
  const others = listed.filter((s) => s.pinned !== true);
  const entries: SidebarEntry[] = [];
  if (pinned.length > 0) entries.push({ label: "Закреплённые" }, ...pinned.map((session) => ({ session })));
  if (others.length > 0 && pinned.length > 0) entries.push({ label: "Диалоги" });
  entries.push(...others.map((session) => ({ session })));
  return entries;
}

export function SessionSidebar(props: SessionSidebarProps) {
  const { agent, sessions, activeSessionId, iconStyle, onTogglePinSession } = props;
  const [filter, setFilter] = useState("");
  const listed = useMemo(() => filterSessions(sessions, filter), [sessions, filter]);
  const entries = useMemo(() => sidebarEntries(listed), [listed]);
  const list = useRef<HTMLDivElement>(null);
  const rows = useVirtualRows({
    count: entries.length,
    scrollElement: list,
    estimatePx: SESSION_ROW_ESTIMATE_PX,
    layout: SIDEBAR_LIST_LAYOUT,
    unmeasuredPx: SIDEBAR_LIST_UNMEASURED_PX,
  });
  // The active session is scrolled into view when it changes (the palette or a new dialog may pick a row far away).
  const activeIndex = entries.findIndex((entry) => "session" in entry && entry.session.id === activeSessionId);
  const revealed = useRef<string | null>(null);
  const { reveal } = rows;
  useLayoutEffect(() => {
    if (activeIndex < 0 || revealed.current === activeSessionId) return;
    revealed.current = activeSessionId;
    reveal(activeIndex);
  }, [activeSessionId, activeIndex, reveal]);

  const row = (session: SessionView, index: number, key: Key) => {
    const open = () => props.onSelectSession(session.id);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
      e.preventDefault();
      open();
    };
    const pinLabel = session.pinned ? "Открепить диалог" : "Закрепить диалог";
    return (
      <div
        key={key}
        ref={rows.measure}
        data-index={index}
        role="button"
        tabIndex={0}
        className={`orv-session-item${session.id === activeSessionId ? " is-active" : ""}`}
        onClick={open}
        onKeyDown={onKeyDown}
      >
        <RowBoundary kind="session" rowId={session.id} record={session}>
          {() => (
            <>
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
                <span className="orv-session-preview">{displayText(session.preview) || "Пустой диалог"}</span>
                {session.unreadCount !== undefined && session.unreadCount !== 0 && <span className="orv-kbd orv-session-unread">{session.unreadCount}</span>}
              </div>
            </>
          )}
        </RowBoundary>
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
        <SearchField
          rowClass="orv-sidebar-search"
          iconClass="orv-sidebar-search-icon"
          iconSizePx={14}
          value={filter}
          placeholder="Поиск по истории..."
          label="Поиск по истории диалогов"
          onChange={setFilter}
          clear={{ className: "orv-search-nav-btn", label: "Очистить поиск", content: <CrossIcon size={13} /> }}
        />
      </div>
      <div className="orv-sidebar-list" ref={list}>
        <ListSpacer heightPx={rows.above} />
        {rows.rows.map(({ index, key }) => {
          const entry = entries[index] as SidebarEntry;
          if ("session" in entry) return row(entry.session, index, key);
          return (
            <div key={key} ref={rows.measure} data-index={index} className="orv-sidebar-section-label">
              {entry.label}
            </div>
          );
        })}
        <ListSpacer heightPx={rows.below} />
        <LeftOutNote count={props.leftOut ?? 0} />
        {listed.length === 0 && props.loading !== true && (
          <div className="orv-sidebar-empty">{filter !== "" ? "Совпадений не найдено" : "Нет диалогов. Нажмите «Новый диалог»."}</div>
        )}
      </div>
    </aside>
  );
}
