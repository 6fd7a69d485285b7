// The quick launcher's agent bar and attachment chips, drawn from the capsule's state.
import { useEffect, useRef, type MouseEvent } from "react";
import type { AgentSummary, ComposerAttachment } from "../../state/viewRecords";
import { formatFileSize } from "../../kit/labels";
import { CrossIcon, DocumentIcon, SparklesIcon, WirelessIcon, WirelessOffIcon } from "../../kit/lineIcons";
import { transportLabel, type TransportTone } from "../../kit/transportLabels";

/** The class of a pill's transport tag: LAN, either relay, or offline. */
const TAG_TONES: Record<TransportTone, string> = { ok: "is-lan", accent: "is-relay", caution: "is-relay", offline: "is-off" };

export interface AgentBarProps {
  agents: readonly AgentSummary[];
  selectedId: string | undefined;
  onPick: (agentId: string) => void;
  onHide: () => void;
  /** A left press on the bar's own surface, not on one of its parts. */
  onDragStart: () => void;
}

/** Scrolls a sideways strip by the least that shows the whole item (its start, when it is wider).
    Whole pixels, rounded outwards: the page keeps a scroll offset in whole pixels. */
export function revealInStrip(strip: HTMLElement, item: HTMLElement): void {
  const room = strip.getBoundingClientRect();
  const box = item.getBoundingClientRect();
  if (box.left < room.left || box.width > room.width) strip.scrollLeft -= Math.ceil(room.left - box.left);
  else if (box.right > room.right) strip.scrollLeft += Math.ceil(box.right - room.right);
}

export function LauncherAgentBar({ agents, selectedId, onPick, onHide, onDragStart }: AgentBarProps) {
  const pills = useRef<HTMLDivElement>(null);
  // The selected pill stays in sight when Tab or a new agent list moves the selection.
  useEffect(() => {
    const strip = pills.current;
    const active = strip?.querySelector<HTMLElement>(".orv-ql-agent-pill.is-active");
    if (strip && active) revealInStrip(strip, active);
  }, [selectedId, agents]);
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button === 0 && event.target === event.currentTarget) onDragStart();
  };
  return (
    <div className="orv-ql-agent-bar" data-orv-drag-region="" onMouseDown={onMouseDown}>
      <span className="orv-ql-brand-mark">
        <SparklesIcon size={14} aria-hidden="true" />
        Orv
      </span>
      <div ref={pills} className="orv-ql-agent-pills" role="tablist" aria-label="Агенты Warm Pool">
        {agents.map((agent) => {
          // An agent that is not online is offline whatever its last transport.
          const transport = transportLabel(agent.online ? agent.transport : "offline", agent.latencyMs, " · ");
          const offline = transport.tone === "offline";
          const active = agent.id === selectedId;
          return (
            <button
              key={agent.id}
              type="button"
              role="tab"
              aria-selected={active}
              className={`orv-ql-agent-pill${active ? " is-active" : ""}${offline ? " is-offline" : ""}`}
              onClick={() => onPick(agent.id)}
            >
              <bdi className="orv-ql-agent-name">{agent.name}</bdi>
              <span className={`orv-ql-transport-tag ${TAG_TONES[transport.tone]}`}>
                {offline ? <WirelessOffIcon size={10} aria-hidden="true" /> : <WirelessIcon size={10} aria-hidden="true" />}
                {transport.label}
              </span>
            </button>
          );
        })}
      </div>
      <div className="orv-ql-top-hints">
        <span className="orv-ql-kbd">Tab</span>
        <button type="button" className="orv-ql-close-btn" title="Скрыть (Esc)" aria-label="Скрыть быстрый запуск" onClick={onHide}>
          <CrossIcon size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export function LauncherAttachmentChips({ attachments, onRemove }: { attachments: readonly ComposerAttachment[]; onRemove: (id: string) => void }) {
  if (attachments.length === 0) return null;
  return (
    <div className="orv-ql-attachments" role="group" aria-label="Прикреплённые вложения">
      {attachments.map((attachment) => (
        <div key={attachment.id} className="orv-ql-att-chip">
          {attachment.previewUrl ? (
            <img className="orv-ql-att-thumb" src={attachment.previewUrl} alt="" />
          ) : (
            <DocumentIcon className="orv-ql-att-icon" size={14} aria-hidden="true" />
          )}
          <div className="orv-ql-att-info">
            <span className="orv-ql-att-name" title={attachment.name}>
              {attachment.name}
            </span>
            {attachment.sizeBytes > 0 && <span className="orv-ql-att-size">{formatFileSize(attachment.sizeBytes)}</span>}
          </div>
          <button
            type="button"
            className="orv-ql-att-remove"
            aria-label={`Удалить ${attachment.name}`}
            title="Удалить вложение"
            onClick={() => onRemove(attachment.id)}
          >
            <CrossIcon size={12} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
