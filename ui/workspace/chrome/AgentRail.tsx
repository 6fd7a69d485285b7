import { useState, type DragEvent } from "react";
import type { AgentSummary } from "../../state/viewRecords";
import { filesFromDataTransfer, type DroppedFile } from "../composer/fileDrops";
import { GearIcon, LockOpenIcon, PlusIcon, RadioWavesIcon } from "../../kit/lineIcons";
import { agentInitials } from "./sessionList";
import { RowBoundary } from "../../kit/DrawingBoundary";
import { ThemedIcon } from "../../kit/ThemedIcon";
import { NOT_END_TO_END, transportLabel } from "../../kit/transportLabels";

/** Tabs beyond this many agents are not drawn; the first nine carry a Cmd/Ctrl+digit hotkey. */
const RAIL_TAB_LIMIT = 10;
const HOTKEY_LIMIT = 9;
const BADGE_CAP = 99;

export interface AgentRailProps {
  agents: readonly AgentSummary[];
  activeAgentId: string;
  iconStyle: string;
  onSelectAgent: (id: string) => void;
  onDropFilesOnAgent: (agentId: string, files: DroppedFile[]) => void;
  onOpenPairing: () => void;
  onOpenChannels: () => void;
  onOpenSettings: () => void;
}

/** The attention badge of a tab: approvals win over unread messages; none when both are 0. */
export function railBadge(agent: Pick<AgentSummary, "pendingApprovals" | "unreadCount">) {
  const approvals = agent.pendingApprovals > 0;
  const count = approvals ? agent.pendingApprovals : agent.unreadCount;
  if (!(count > 0)) return null;
  return {
    isApproval: approvals,
    title: approvals ? `Ожидают подтверждения: ${agent.pendingApprovals}` : `Непрочитанных: ${agent.unreadCount}`,
    text: count > BADGE_CAP ? `${BADGE_CAP}+` : String(count),
  };
}

export function AgentRail(props: AgentRailProps) {
  const { agents, activeAgentId, iconStyle } = props;
  const [dropTargetId, setDropTargetId] = useState<string | null>(null);

  const dragHandlers = (agentId: string) => ({
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = "copy";
      setDropTargetId(agentId);
    },
    onDragEnter: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDropTargetId(agentId);
    },
    onDragLeave: (e: DragEvent) => {
      e.stopPropagation();
      setDropTargetId((current) => (current === agentId ? null : current));
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDropTargetId(null);
      const files = filesFromDataTransfer(e.dataTransfer);
      if (files.length > 0) props.onDropFilesOnAgent(agentId, files);
    },
  });

  return (
    <aside className="orv-rail" aria-label="Пул агентов">
      <div className="orv-rail-brand" title="Orv Desktop">
        <img src="/assets/mascot-cut.png" alt="Orv" />
      </div>
      <div className="orv-rail-agents" role="tablist" aria-orientation="vertical">
        {agents.slice(0, RAIL_TAB_LIMIT).map((agent, index) => (
          // one agent whose tab cannot be drawn leaves the others' tabs
          <RowBoundary key={agent.id} kind="agent" rowId={agent.id} record={agent} className="is-tile">
            {() => {
              const k = index + 1;
              const transport = transportLabel(agent.transport, agent.latencyMs);
              const hotkey = k <= HOTKEY_LIMIT;
              const badge = railBadge(agent);
              const classes = ["orv-rail-item"];
              if (agent.id === activeAgentId) classes.push("is-active");
              if (agent.liveCallActive === true) classes.push("is-live");
              if (dropTargetId === agent.id) classes.push("is-drop-target");
              return (
                <button
                  type="button"
                  role="tab"
                  aria-selected={agent.id === activeAgentId}
                  className={classes.join(" ")}
                  title={`${agent.name} · ${transport.label}${agent.notEndToEnd ? ` · ${NOT_END_TO_END.label}` : ""}${hotkey ? ` (⌘${k})` : ""} — перетащите файлы сюда`}
                  onClick={() => props.onSelectAgent(agent.id)}
                  {...dragHandlers(agent.id)}
                >
                  {agent.avatar ? (
                    <img className="orv-rail-avatar-img" src={agent.avatar} alt={agent.name} />
                  ) : (
                    <span className="orv-rail-avatar">{agentInitials(agent.name)}</span>
                  )}
                  {hotkey && <span className="orv-rail-hotkey">{k}</span>}
                  {agent.notEndToEnd && (
                    <span className="orv-rail-protection" title={NOT_END_TO_END.label}>
                      <LockOpenIcon size={10} aria-hidden="true" />
                    </span>
                  )}
                  <span className={`orv-rail-transport-dot tone-${transport.tone}`} title={transport.label} />
                  {badge && (
                    <span className={`orv-rail-badge${badge.isApproval ? " is-approval" : ""}`} title={badge.title}>
                      {badge.text}
                    </span>
                  )}
                </button>
              );
            }}
          </RowBoundary>
        ))}
      </div>
      <div className="orv-rail-footer">
        <button type="button" className="orv-rail-action" title="Подключить агента" aria-label="Подключить агента" onClick={() => props.onOpenPairing()}>
          <PlusIcon size={18} />
        </button>
        <button type="button" className="orv-rail-action" title="Внешние каналы" aria-label="Внешние каналы" onClick={() => props.onOpenChannels()}>
          <ThemedIcon iconStyle={iconStyle} name="channels" fallback={RadioWavesIcon} size={20} />
        </button>
        <button type="button" className="orv-rail-action" title="Настройки" aria-label="Настройки" onClick={() => props.onOpenSettings()}>
          <ThemedIcon iconStyle={iconStyle} name="settings" fallback={GearIcon} size={20} />
        </button>
      </div>
    </aside>
  );
}
