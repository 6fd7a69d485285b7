// The stream of the open conversation: empty state, one bubble per message, the message context
// menu and the overlay shown while files are dragged over the stream.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { copyText } from "../state/nativeBridge";
import type { MessageView } from "../state/viewRecords";
import { filesFromDataTransfer, type DroppedFile } from "./fileDrops";
import type { ReadChunk } from "./inspector/artifactBytes";
import type { InspectorArtifact } from "./inspectorRecords";
import { CopyIcon, ExternalLinkIcon, PinIcon, QuoteIcon, ReplyIcon, UploadIcon } from "./lineIcons";
import { MessageBubble } from "./MessageBubble";
import { MENU_REPLY_PREVIEW, type ApprovalDecision } from "./shellState";

export interface ContextMenuState {
  x: number;
  y: number;
  message: MessageView;
  selectedText: string;
}

export const MENU_EDGE_MARGIN_PX = 230;
const DROP_INSET_PX = 14;
const MENU_MIN_OFFSET_PX = 8;

/** Where the menu opens: kept 230 px from the right and bottom edges and 8 px from the left and top. */
export function contextMenuPosition(x: number, y: number, windowWidth: number, windowHeight: number): { x: number; y: number } {
  return {
    x: Math.max(MENU_MIN_OFFSET_PX, Math.min(x, windowWidth - MENU_EDGE_MARGIN_PX)),
    y: Math.max(MENU_MIN_OFFSET_PX, Math.min(y, windowHeight - MENU_EDGE_MARGIN_PX)),
  };
}

export interface MessageListProps {
  messages: readonly MessageView[];
  agentName?: string;
  searchQuery: string;
  activeSearchMessageId?: string | null;
  contextMenu: ContextMenuState | null;
  onSetContextMenu: (state: ContextMenuState | null) => void;
  onReplyMessage: (message: MessageView, quote?: string) => void;
  onTogglePinMessage?: (messageId: string) => void;
  onInspectArtifact?: (artifact: InspectorArtifact) => void;
  onApproveDecision?: (approvalId: string, decision: ApprovalDecision) => void;
  onClarifySelect?: (clarifyId: string, label: string) => void;
  /** Sends a failed message of the user again; absent while that cannot be done (the agent is offline). */
  onRetryMessage?: (messageId: string) => void;
  onDropFilesOnChat: (files: DroppedFile[]) => void;
  /** The host's file reading, for voice messages kept as files. */
  readHostFile?: ReadChunk;
  /** The conversation has older rows than those shown. */
  hasOlder?: boolean;
  /** Asks for older rows; called when the stream is scrolled near its top while there are some. */
  onLoadOlder?: () => void;
}

/** How near the top (px) a scroll asks for older rows. */
const OLDER_ROWS_MARGIN_PX = 80;

export function MessageList(props: MessageListProps) {
  const { messages, contextMenu, onSetContextMenu, activeSearchMessageId } = props;
  const stream = useRef<HTMLDivElement>(null);
  const shownCount = useRef<number | null>(null);
  const dragDepth = useRef(0);
  // The overlay's place in the stream's scrolled content: over the part in view while it shows.
  const [dropBox, setDropBox] = useState<{ top: number; height: number } | null>(null);

  const lastId = messages.at(-1)?.id;
  const firstId = messages[0]?.id;
  const shownEnds = useRef<{ firstId: string | undefined; lastId: string | undefined } | null>(null);
  // The content's height as last seen (drawn or scrolled): what older rows in front are measured against.
  const seenHeight = useRef(0);
  // Follow new messages: scroll to the bottom only when the count grows (never on the first display).
  // Older rows put in front keep the rows in view where they were instead.
  useLayoutEffect(() => {
    const previous = shownCount.current;
    const ends = shownEnds.current;
    shownCount.current = messages.length;
    const element = stream.current;
    const heightBefore = seenHeight.current;
    shownEnds.current = { firstId, lastId };
    seenHeight.current = element?.scrollHeight ?? 0;
    if (previous === null || messages.length <= previous || !element) return;
    if (ends && ends.lastId === lastId && ends.firstId !== firstId) {
      element.scrollTop += element.scrollHeight - heightBefore;
      return;
    }
    element.scrollTo?.({ top: element.scrollHeight, behavior: "smooth" });
  }, [messages.length, firstId, lastId]);

  const onScroll = () => {
    const element = stream.current;
    if (!element) return;
    seenHeight.current = element.scrollHeight;
    if (props.hasOlder && element.scrollTop < OLDER_ROWS_MARGIN_PX) props.onLoadOlder?.();
  };

  useEffect(() => {
    if (!activeSearchMessageId) return;
    const row = Array.from(stream.current?.querySelectorAll<HTMLElement>("[data-message-id]") ?? []).find(
      (element) => element.dataset.messageId === activeSearchMessageId,
    );
    row?.scrollIntoView?.({ behavior: "smooth", block: "center" });
  }, [activeSearchMessageId]);

  // While a menu is open, any click or scroll elsewhere closes it.
  useEffect(() => {
    if (!contextMenu) return;
    const close = () => onSetContextMenu(null);
    window.addEventListener("click", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("click", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [contextMenu, onSetContextMenu]);

  // The bubbles get callbacks that never change, so a new message or a new callback from the
  // parent redraws only the bubbles whose own data changed.
  const latest = useRef(props);
  latest.current = props;
  const openMenu = useCallback((event: MouseEvent, message: MessageView, selectedText: string) => {
    const at = contextMenuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
    latest.current.onSetContextMenu({ ...at, message, selectedText });
  }, []);
  const inspect = useCallback((artifact: InspectorArtifact) => latest.current.onInspectArtifact?.(artifact), []);
  const decide = useCallback((approvalId: string, decision: ApprovalDecision) => latest.current.onApproveDecision?.(approvalId, decision), []);
  const select = useCallback((clarifyId: string, label: string) => latest.current.onClarifySelect?.(clarifyId, label), []);
  const retry = useCallback((messageId: string) => latest.current.onRetryMessage?.(messageId), []);

  const onDragEnter = (event: DragEvent) => {
    event.preventDefault();
    dragDepth.current += 1;
    const element = stream.current;
    if (dragDepth.current === 1 && element) setDropBox({ top: element.scrollTop + DROP_INSET_PX, height: element.clientHeight - 2 * DROP_INSET_PX });
  };
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDragLeave = (event: DragEvent) => {
    event.preventDefault();
    dragDepth.current = Math.max(0, dragDepth.current - 1);
    if (dragDepth.current === 0) setDropBox(null);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    dragDepth.current = 0;
    setDropBox(null);
    const files = filesFromDataTransfer(event.dataTransfer);
    if (files.length > 0) props.onDropFilesOnChat(files);
  };

  return (
    <div className="orv-chat-stream" ref={stream} onScroll={onScroll} onDragEnter={onDragEnter} onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      {messages.length === 0 ? (
        <div className="orv-chat-empty">
          <img src="/assets/mascot-cut.png" alt="Orv" width={84} height={84} />
          <h2>{props.agentName ? <>Диалог с <bdi>{props.agentName}</bdi></> : "Orv Desktop"}</h2>
          <p>
            Напишите сообщение, перетащите файлы прямо в окно чата или нажмите <span className="orv-kbd">⌘K</span> для быстрого перехода.
          </p>
        </div>
      ) : (
        messages.map((message) => (
          <MessageBubble
            key={message.id}
            message={message}
            searchQuery={props.searchQuery}
            isCurrentSearchHit={message.id === activeSearchMessageId}
            onContextMenu={openMenu}
            onInspectArtifact={props.onInspectArtifact ? inspect : undefined}
            onApproveDecision={props.onApproveDecision ? decide : undefined}
            onClarifySelect={props.onClarifySelect ? select : undefined}
            onRetry={props.onRetryMessage ? retry : undefined}
            readHostFile={props.readHostFile}
          />
        ))
      )}
      {contextMenu ? <MessageContextMenu {...props} menu={contextMenu} /> : null}
      {dropBox ? <DropOverlay box={dropBox} /> : null}
    </div>
  );
}

function MessageContextMenu(props: MessageListProps & { menu: ContextMenuState }) {
  const { menu, onSetContextMenu, onTogglePinMessage, onInspectArtifact } = props;
  const { message, selectedText } = menu;
  const act = (action: () => void) => () => {
    action();
    onSetContextMenu(null);
  };
  return (
    <div
      className="orv-context-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => void copyText(selectedText || message.text))}>
        <CopyIcon size={14} />
        {selectedText ? "Копировать выделенное" : "Копировать"}
      </button>
      <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => props.onReplyMessage(message, selectedText || message.text.slice(0, MENU_REPLY_PREVIEW)))}>
        <QuoteIcon size={14} />
        Цитировать выделенное
      </button>
      <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => props.onReplyMessage(message))}>
        <ReplyIcon size={14} />
        Ответить
      </button>
      {onTogglePinMessage ? (
        <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => onTogglePinMessage(message.id))}>
          <PinIcon size={14} />
          {message.pinned ? "Открепить" : "Закрепить"}
        </button>
      ) : null}
      {onInspectArtifact ? (
        <button
          type="button"
          role="menuitem"
          className="orv-context-item"
          onClick={act(() => onInspectArtifact({ id: `art-msg-${message.id}`, kind: "markdown", title: "Сообщение в инспекторе", content: message.text, createdAt: message.createdAt }))}
        >
          <ExternalLinkIcon size={14} />
          Открыть в инспекторе
        </button>
      ) : null}
    </div>
  );
}

function DropOverlay({ box }: { box: { top: number; height: number } }) {
  return (
    <div className="orv-drop-overlay" aria-live="polite" style={{ top: box.top, height: Math.max(0, box.height) }}>
      <UploadIcon size={34} color="var(--orv-accent)" aria-hidden="true" />
      <div className="orv-drop-title">Отпустите файлы, чтобы прикрепить к диалогу</div>
      <div className="orv-drop-sub">Или перетащите на иконку нужного агента слева в рельсе</div>
    </div>
  );
}
