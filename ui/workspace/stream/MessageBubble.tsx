// One message of the stream: reply banner, markdown body with search marks and code and table
// cards, attachments, tool steps, the action cards, and below the bubble the time, the pinned mark
// and, on the user's own messages, whether the message is still on its way or did not arrive.
import { Fragment, memo, useMemo, type MouseEvent, type ReactNode } from "react";
import type { MessageStatus } from "../../state/viewRecords";
import type { MessageView } from "../../state/viewRecords";
import { ApprovalCard, ClarifyCard } from "./ActionCards";
import { CodeCard, CutNotice, TableCard } from "./BlockCards";
import { BUBBLE_ATTACHMENT_LIMIT, boundBlocks, BUBBLE_CUT_TEXT, parseBubbleBlocks, type ShownBlock } from "./bubbleBounds";
import { LeftOutNote } from "../../kit/virtualRows";
import { displayName } from "../../state/displayName";
import { clockLabel, dateTimeLabel, isSameDay, shownDate } from "../../kit/labels";
import { InlineMarkdown } from "./InlineMarkdown";
import type { InspectorArtifact } from "../inspector/inspectorRecords";
import type { ReadChunk } from "../inspector/artifactBytes";
import { AlertIcon, CircleCheckIcon, ClockIcon, LoaderIcon, PinIcon, RefreshIcon } from "../../kit/lineIcons";
import type { MarkdownBlock } from "../text/markdownBlocks";
import { MessageAttachments } from "./MessageAttachments";
import { blockArtifact, messageTextArtifact } from "../inspector/messageArtifacts";
import type { ApprovalDecision } from "../../state/viewRecords";

export interface MessageBubbleProps {
  message: MessageView;
  searchQuery: string;
  isCurrentSearchHit: boolean;
  onContextMenu: (event: MouseEvent, message: MessageView, selectedText: string) => void;
  onInspectArtifact?: (artifact: InspectorArtifact) => void;
  onApproveDecision?: (approvalId: string, decision: ApprovalDecision) => void;
  onClarifySelect?: (clarifyId: string, label: string) => void;
  /** Sends the failed message again; absent while the agent is offline. */
  onRetry?: (messageId: string) => void;
  readHostFile?: ReadChunk;
}

export const SENDING_TEXT = "Отправляется…";
export const FAILED_TEXT = "Не доставлено";
export const FAILED_HINT = "Агент не получил это сообщение";
export const RETRY_TEXT = "Повторить";
export const RETRY_OFFLINE_HINT = "Агент не в сети: повторить можно после подключения";

/** The delivery mark of the user's message: a clock while it is on its way, a warning with a retry when it did not arrive. */
function DeliveryMark({ status, onRetry }: { status: MessageStatus | undefined; onRetry?: () => void }) {
  if (status === "sending") {
    return (
      <span className="orv-msg-status is-sending" title={SENDING_TEXT} aria-label={SENDING_TEXT}>
        <ClockIcon size={11} aria-hidden="true" />
      </span>
    );
  }
  if (status !== "failed") return null;
  return (
    <span className="orv-msg-status is-failed" role="status">
      <span className="orv-msg-status-text" title={FAILED_HINT}>
        <AlertIcon size={12} aria-hidden="true" /> {FAILED_TEXT}
      </span>
      <button type="button" className="orv-msg-retry" disabled={!onRetry} title={onRetry ? undefined : RETRY_OFFLINE_HINT} onClick={onRetry}>
        <RefreshIcon size={11} aria-hidden="true" /> {RETRY_TEXT}
      </button>
    </span>
  );
}

/**
 * The clock under a bubble ("14:05"); a message of another day than today carries its date
 * ("05.03, 14:05", with the year when it is not this year's). None for a message without a time.
 */
export function messageTime(createdAt: number | undefined, nowMs: number = Date.now()): string {
  const date = shownDate(createdAt);
  if (date === undefined) return "";
  return isSameDay(date, new Date(nowMs)) ? clockLabel(date) : dateTimeLabel(date, nowMs);
}

const cursor = <span className="orv-stream-cursor" aria-hidden="true" />;

export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  const { message, searchQuery, isCurrentSearchHit, onInspectArtifact, onRetry } = props;
  // Blocks once per message text: a snapshot that leaves the text alone does not parse it again.
  // Only as many as the bubble may draw (and one more): 25,000 fences cost what 200 do, and the
  // 30,700 rows of a table are counted while only the 100 drawn are split into cells.
  const blocks = useMemo(() => parseBubbleBlocks(message.text), [message.text]);
  // What the bubble draws of them: a bounded part, the rest is in the inspector.
  const bounded = useMemo(() => boundBlocks(blocks), [blocks]);
  const time = useMemo(() => messageTime(message.createdAt), [message.createdAt]);
  // The first attachments drawn, the rest counted under them.
  const attachments = useMemo(() => message.attachments?.slice(0, BUBBLE_ATTACHMENT_LIMIT) ?? [], [message.attachments]);
  const inline = (text: string) => <InlineMarkdown text={text} searchQuery={searchQuery} isCurrentHitMessage={isCurrentSearchHit} />;
  const inspector = (block: MarkdownBlock, index: number) => {
    if (!onInspectArtifact) return undefined;
    return () => {
      const artifact = blockArtifact(message, block, index);
      if (artifact) onInspectArtifact(artifact);
    };
  };
  const lastIndex = blocks.length - 1;
  // `block` is the parsed block (what the cards copy and hand over), `shown` the part drawn of it.
  const renderBlock = ({ block, shown, index }: ShownBlock): ReactNode => {
    const tail = message.streaming === true && index === lastIndex ? cursor : null;
    switch (shown.type) {
      case "heading": {
        const Heading = `h${shown.level}` as "h1" | "h2" | "h3" | "h4";
        return <Heading key={index}>{inline(shown.text)}</Heading>;
      }
      case "paragraph":
        return (
          <p key={index}>
            {inline(shown.text)}
            {tail}
          </p>
        );
      case "blockquote":
        return <blockquote key={index}>{inline(shown.text)}</blockquote>;
      case "list": {
        const List = shown.ordered ? "ol" : "ul";
        const leftOut = block.type === "list" ? block.items.length - shown.items.length : 0;
        return (
          <Fragment key={index}>
            <List>
              {shown.items.map((item, i) => (
                <li key={i}>{inline(item)}</li>
              ))}
            </List>
            <LeftOutNote count={leftOut} />
          </Fragment>
        );
      }
      case "code":
        return <CodeCard key={index} code={block.type === "code" ? block.code : shown.code} shownCode={shown.code} onInspect={inspector(block, index)} />;
      case "table":
        return <TableCard key={index} table={shown} searchQuery={searchQuery} isCurrentHitMessage={isCurrentSearchHit} onInspect={inspector(block, index)} />;
      default: {
        const never: never = shown;
        return never;
      }
    }
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const selection = typeof window.getSelection === "function" ? (window.getSelection()?.toString() ?? "") : "";
    props.onContextMenu(event, message, selection.trim());
  };

  return (
    <article
      className={`orv-msg-row is-${message.role}${isCurrentSearchHit ? " is-search-hit" : ""}${message.role === "user" && message.status === "failed" ? " is-failed" : ""}`}
      data-message-id={message.id}
      onContextMenu={onContextMenu}
    >
      <div className="orv-msg-bubble">
        {message.replyToPreview ? (
          <div className="orv-msg-reply-banner" title={message.replyToPreview}>
            ↩ {displayName(message.replyToPreview)}
          </div>
        ) : null}
        <div className="orv-msg-body">
          {bounded.shown.map(renderBlock)}
          {blocks.length === 0 && message.streaming === true ? <p>{cursor}</p> : null}
        </div>
        {bounded.cut ? (
          <CutNotice text={BUBBLE_CUT_TEXT} onInspect={onInspectArtifact ? () => onInspectArtifact(messageTextArtifact(message)) : undefined} />
        ) : null}
        {attachments.length > 0 ? (
          <MessageAttachments attachments={attachments} createdAt={message.createdAt} onInspectArtifact={onInspectArtifact} readHostFile={props.readHostFile} />
        ) : null}
        <LeftOutNote count={(message.attachments?.length ?? 0) - attachments.length} />
        {message.toolProgress && message.toolProgress.length > 0 ? (
          <div className="orv-tool-progress">
            {message.toolProgress.map((step, i) => (
              <div key={i} className="orv-tool-step">
                {step.done ? (
                  <CircleCheckIcon size={14} color="var(--orv-ok)" aria-hidden="true" />
                ) : (
                  <LoaderIcon size={14} color="var(--orv-accent)" aria-hidden="true" />
                )}
                <span>{displayName(step.label)}</span>
                {step.detail ? <span className="orv-tool-step-detail">{displayName(step.detail)}</span> : null}
              </div>
            ))}
          </div>
        ) : null}
        {message.approval ? <ApprovalCard approval={message.approval} onApproveDecision={props.onApproveDecision} /> : null}
        {message.clarify ? <ClarifyCard clarify={message.clarify} onClarifySelect={props.onClarifySelect} /> : null}
      </div>
      <div className="orv-msg-meta">
        <span>{time}</span>
        {message.pinned ? (
          <span className="orv-msg-pinned">
            <PinIcon size={11} color="var(--orv-accent)" aria-hidden="true" /> Закреплено
          </span>
        ) : null}
        {message.role === "user" ? <DeliveryMark status={message.status} onRetry={onRetry ? () => onRetry(message.id) : undefined} /> : null}
      </div>
    </article>
  );
});
