// The stream of the open conversation: empty state, one bubble per message, the message context
// menu and the overlay shown while files are dragged over the stream. Only the rows in and near the
// view are drawn: spacers above and below stand for the others, at their measured (or, before they
// were ever drawn, estimated) heights, so a conversation of any length costs what one screen costs.
import { elementScroll, useVirtualizer, type Range, type Rect, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { RowBoundary } from "../../kit/DrawingBoundary";
import { useHost } from "../../kit/hostContext";
import type { ApprovalDecision, MessageView } from "../../state/viewRecords";
import { filesFromDataTransfer, type DroppedFile } from "../composer/fileDrops";
import type { ReadChunk } from "../inspector/artifactBytes";
import type { InspectorArtifact } from "../inspector/inspectorRecords";
import { CopyIcon, ExternalLinkIcon, PinIcon, QuoteIcon, ReplyIcon, UploadIcon } from "../../kit/lineIcons";
import { BUBBLE_TEXT_LIMIT } from "./bubbleBounds";
import { MessageBubble } from "./MessageBubble";
import { messageTextArtifact } from "../inspector/messageArtifacts";
import { MENU_REPLY_PREVIEW } from "../shellState";
import { useLatest } from "../../kit/useLatest";
import { observeRectOr, spacerHeights, type ListLayout } from "../../kit/virtualRows";
import { BottomHold } from "./streamBottomHold";

export interface ContextMenuState {
  x: number;
  y: number;
  message: MessageView;
  selectedText: string;
}

export const MENU_EDGE_MARGIN_PX = 230;
const DROP_INSET_PX = 14;
const MENU_MIN_OFFSET_PX = 8;
/** Rows drawn beyond each edge of the view. */
export const OVERSCAN_ROWS = 6;
/**
 * At most this much of them each way: a row may be three screens of text, and six of those beyond
 * the view are laid out for nothing.
 */
export const OVERSCAN_PX = 900;
/** The height assumed for a row that was never drawn. */
export const ROW_ESTIMATE_PX = 120;
/** Of a longer text the height assumed grows with what its bubble draws of it. */
const ESTIMATE_SHORT_CHARS = 300;
const ESTIMATE_PX_PER_CHAR = 0.25;

/** The height assumed for a row never drawn: a short message's, or about what its bubble's text takes. */
function estimateRowPx(message: MessageView | undefined): number {
  const chars = Math.min(message?.text.length ?? 0, BUBBLE_TEXT_LIMIT);
  return ROW_ESTIMATE_PX + Math.max(0, chars - ESTIMATE_SHORT_CHARS) * ESTIMATE_PX_PER_CHAR;
}

/**
 * The rows to draw: those in view, and beyond each edge up to `range.overscan` rows while they
 * add up to at most `OVERSCAN_PX` (`sizeOf`: a row's measured or estimated height). A row taller
 * than that is drawn only once it comes into view.
 */
export function boundedOverscan(range: Range, sizeOf: (index: number) => number): number[] {
  let start = range.startIndex;
  for (let spent = sizeOf(start - 1); start > 0 && range.startIndex - start < range.overscan && spent <= OVERSCAN_PX; spent += sizeOf(start - 1)) {
    start -= 1;
  }
  let end = range.endIndex;
  for (let spent = sizeOf(end + 1); end < range.count - 1 && end - range.endIndex < range.overscan && spent <= OVERSCAN_PX; spent += sizeOf(end + 1)) {
    end += 1;
  }
  const rows: number[] = [];
  for (let index = start; index <= end; index += 1) rows.push(index);
  return rows;
}

// The stream's padding and the gap between its rows (messages.css), so that the rows' offsets
// match where the browser places them.
const STREAM_PADDING_TOP_PX = 20;
const STREAM_PADDING_BOTTOM_PX = 28;
const ROW_GAP_PX = 14;
/** How many screens away a scroll target may be for the stream to scroll there smoothly. */
const SMOOTH_FOLLOW_SCREENS = 2;
/**
 * Smooth when the target is near; a long way (over rows the stream never drew, whose heights are
 * only estimated) is jumped, so that the view lands where it should at once.
 */
function scrollBehaviourTo(element: HTMLElement | null, offset: number): ScrollBehavior {
  if (element === null || element.clientHeight === 0) return "smooth";
  return Math.abs(offset - element.scrollTop) > SMOOTH_FOLLOW_SCREENS * element.clientHeight ? "auto" : "smooth";
}

/** The view's height assumed while the stream has none (not laid out yet): a main window's. */
const UNMEASURED_VIEW_PX = 820;

/** Scrolls the stream, leaving it alone when an instant scroll would not move it (as on the first display). */
function scrollStream(offset: number, options: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<HTMLDivElement, Element>): void {
  const element = instance.scrollElement;
  if (options.behavior !== "smooth" && element !== null && element.scrollTop === offset + (options.adjustments ?? 0)) return;
  elementScroll(offset, options, instance);
}

/** The stream's padding and the gap between its rows, as drawn. */
const STREAM_LAYOUT: ListLayout = { paddingStartPx: STREAM_PADDING_TOP_PX, paddingEndPx: STREAM_PADDING_BOTTOM_PX, gapPx: ROW_GAP_PX };
/** The stream's size as the browser reports it, or the assumed height while it reports none. */
const observeReportedRect = observeRectOr<HTMLDivElement>(UNMEASURED_VIEW_PX);

/** How far the element is scrolled from its bottom, px. */
function distanceFromBottomPx(element: Element): number {
  return element.scrollHeight - element.clientHeight - element.scrollTop;
}

/** For how many frames after a change of size the stream follows its bottom while the rows are measured anew. */
const FOLLOW_FRAMES = 12;

/**
 * The stream's size, brought back to its bottom after a change when it held there (`hold` is told of
 * every scroll and of the person's own input on the stream). The rows a new width wraps anew are
 * measured over the next frames: the stream follows its bottom meanwhile. It is written to the
 * element itself, at the bottom the browser has (the virtualizer's end may hold an offset of rows
 * being measured).
 */
function observeStreamRect(instance: Virtualizer<HTMLDivElement, Element>, report: (rect: Rect) => void, hold: BottomHold): (() => void) | undefined {
  const element = instance.scrollElement;
  if (element === null) return undefined;
  let frame = 0;
  const follow = (framesLeft: number) => {
    if (hold.keeps(distanceFromBottomPx(element))) element.scrollTo({ top: element.scrollHeight - element.clientHeight, behavior: "auto" });
    cancelAnimationFrame(frame);
    if (framesLeft > 0) frame = requestAnimationFrame(() => follow(framesLeft - 1));
  };
  const listeners: [EventTarget, string, () => void][] = [
    [element, "scroll", () => hold.scrolled(distanceFromBottomPx(element))],
    [element, "wheel", () => hold.personInput()],
    [element, "touchmove", () => hold.personInput()],
    [element, "keydown", () => hold.personInput()],
    [element, "pointerdown", () => hold.personInput(true)],
    [window, "pointerup", () => hold.released()],
    [window, "pointercancel", () => hold.released()],
  ];
  for (const [target, type, listener] of listeners) target.addEventListener(type, listener, { passive: true });
  const stopObserving = observeReportedRect(instance, (rect) => {
    report(rect);
    if (hold.resized(distanceFromBottomPx(element))) follow(FOLLOW_FRAMES);
  });
  return () => {
    stopObserving?.();
    cancelAnimationFrame(frame);
    for (const [target, type, listener] of listeners) target.removeEventListener(type, listener);
  };
}

/** For how many frames at most the stream is watched after its rows changed. */
const SETTLE_FRAMES = 600;
/** For how many frames in a row the stream lies at its bottom (or is let go) before the watch ends. */
const SETTLED_FRAMES = 3;

/**
 * Brings a stream that holds its bottom on to its real bottom once new rows are drawn and measured:
 * the follow scrolls to where their heights were estimated, and a smooth one may be cut short by an
 * instant correction of the offset. `wake` (new rows) watches the stream frame by frame until it has
 * lain at its bottom (or been let go) for a few frames, or the watch runs out. Only new rows wake it:
 * rows measured while the stream stands elsewhere (taken there by a link, a reply or the program)
 * leave it where it is.
 */
function watchBottom(element: HTMLElement, hold: BottomHold): { wake: () => void; stop: () => void } {
  let frame = 0;
  let framesLeft = 0;
  let settledFrames = 0;
  let stillFrames = 0;
  let lastTop = element.scrollTop;
  const look = () => {
    frame = 0;
    const distancePx = distanceFromBottomPx(element);
    stillFrames = element.scrollTop === lastTop ? stillFrames + 1 : 0;
    lastTop = element.scrollTop;
    if (hold.settles(distancePx, stillFrames)) element.scrollTo({ top: element.scrollHeight - element.clientHeight, behavior: "auto" });
    settledFrames = hold.keeps(distancePx) ? 0 : settledFrames + 1;
    framesLeft -= 1;
    if (settledFrames < SETTLED_FRAMES && framesLeft > 0) frame = requestAnimationFrame(look);
  };
  return {
    wake: () => {
      framesLeft = SETTLE_FRAMES;
      settledFrames = 0;
      if (frame !== 0) return;
      stillFrames = 0;
      lastTop = element.scrollTop;
      frame = requestAnimationFrame(look);
    },
    stop: () => {
      cancelAnimationFrame(frame);
      frame = 0;
    },
  };
}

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
  // The rows' total height as last drawn: what older rows put in front are measured against.
  const shownHeight = useRef(0);

  // The same function for as long as the rows are the same: the virtualizer works out every row's
  // offset again whenever it gets a new one, and it draws several times per change of the rows.
  const rowKey = useCallback((index: number) => messages[index]?.id ?? index, [messages]);
  const estimateSize = useCallback((index: number) => estimateRowPx(messages[index]), [messages]);
  // Whether the stream holds to its bottom when its view changes size.
  const [hold] = useState(() => new BottomHold());
  const observeElementRect = useCallback(
    (instance: Virtualizer<HTMLDivElement, Element>, report: (rect: Rect) => void) => observeStreamRect(instance, report, hold),
    [hold],
  );
  // Brings the stream on to its real bottom once new rows are measured (while it holds there).
  const bottomWatch = useRef<ReturnType<typeof watchBottom> | null>(null);
  // The rows' heights as the virtualizer knows them, for the overscan's bound.
  const sizes = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  const rangeExtractor = useCallback(
    (range: Range) => boundedOverscan(range, (index) => sizes.current?.measurementsCache[index]?.size ?? estimateSize(index)),
    [estimateSize],
  );
  // eslint-disable-next-line react-hooks/incompatible-library -- the virtualizer is a mutable object by design; React's compiler leaves this component as written
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => stream.current,
    estimateSize,
    getItemKey: rowKey,
    overscan: OVERSCAN_ROWS,
    rangeExtractor,
    paddingStart: STREAM_PADDING_TOP_PX,
    paddingEnd: STREAM_PADDING_BOTTOM_PX,
    gap: ROW_GAP_PX,
    observeElementRect,
    scrollToFn: scrollStream,
  });
  sizes.current = virtualizer;

  useLayoutEffect(() => {
    const element = stream.current;
    if (element === null) return undefined;
    const watch = (bottomWatch.current = watchBottom(element, hold));
    return () => {
      watch.stop();
      bottomWatch.current = null;
    };
  }, [hold]);

  // The stream opens at its newest row (as after an unlock, which draws a conversation that grew
  // meanwhile anew), then follows new messages: it scrolls to the bottom when the count grows. Older
  // rows put in front keep the rows in view where they were instead.
  useLayoutEffect(() => {
    const previous = shownCount.current;
    const ends = shownEnds.current;
    shownCount.current = messages.length;
    const element = stream.current;
    const heightBefore = shownHeight.current;
    shownEnds.current = { firstId, lastId };
    shownHeight.current = virtualizer.getTotalSize();
    if (previous === null) {
      if (messages.length > 0) virtualizer.scrollToEnd({ behavior: "auto" });
      return;
    }
    if (messages.length <= previous || !element) return;
    if (ends && ends.lastId === lastId && ends.firstId !== firstId) {
      element.scrollTop += virtualizer.getTotalSize() - heightBefore;
      return;
    }
    virtualizer.scrollToEnd({ behavior: scrollBehaviourTo(element, virtualizer.getTotalSize() - element.clientHeight) });
    bottomWatch.current?.wake();
  }, [messages.length, firstId, lastId, virtualizer]);

  const onScroll = () => {
    const element = stream.current;
    if (!element) return;
    if (props.hasOlder && element.scrollTop < OLDER_ROWS_MARGIN_PX) props.onLoadOlder?.();
  };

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
  const latest = useLatest(props);

  // A search hit scrolls its row into the middle of the view, drawing it first when it is far away.
  useEffect(() => {
    if (!activeSearchMessageId) return;
    const index = latest.current.messages.findIndex((message) => message.id === activeSearchMessageId);
    const offset = index === -1 ? undefined : virtualizer.getOffsetForIndex(index, "center")?.[0];
    if (offset === undefined) return;
    hold.leave();
    virtualizer.scrollToIndex(index, { align: "center", behavior: scrollBehaviourTo(stream.current, offset) });
  }, [activeSearchMessageId, virtualizer, latest, hold]);
  const openMenu = useCallback(
    (event: MouseEvent, message: MessageView, selectedText: string) => {
      const at = contextMenuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
      latest.current.onSetContextMenu({ ...at, message, selectedText });
    },
    [latest],
  );
  const inspect = useCallback((artifact: InspectorArtifact) => latest.current.onInspectArtifact?.(artifact), [latest]);
  const decide = useCallback((approvalId: string, decision: ApprovalDecision) => latest.current.onApproveDecision?.(approvalId, decision), [latest]);
  const select = useCallback((clarifyId: string, label: string) => latest.current.onClarifySelect?.(clarifyId, label), [latest]);
  const retry = useCallback((messageId: string) => latest.current.onRetryMessage?.(messageId), [latest]);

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

  const rows = virtualizer.getVirtualItems();
  const spacers = spacerHeights(rows, messages.length, virtualizer.getTotalSize(), STREAM_LAYOUT);

  return (
    <div
      className="orv-chat-stream"
      ref={stream}
      onScroll={onScroll}
      onDragEnter={onDragEnter}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {messages.length === 0 ? (
        <div className="orv-chat-empty">
          <img src="/assets/mascot-cut.png" alt="Orv" width={84} height={84} />
          <h2>
            {props.agentName ? (
              <>
                Диалог с <bdi>{props.agentName}</bdi>
              </>
            ) : (
              "Orv Desktop"
            )}
          </h2>
          <p>
            Напишите сообщение, перетащите файлы прямо в окно чата или нажмите <span className="orv-kbd">⌘K</span> для быстрого перехода.
          </p>
        </div>
      ) : (
        <>
          {spacers.above > 0 ? <div className="orv-chat-spacer" style={{ height: spacers.above }} aria-hidden="true" /> : null}
          {rows.map((row) => {
            const message = messages[row.index] as MessageView;
            return (
              <div key={row.key} className="orv-msg-slot" data-index={row.index} ref={virtualizer.measureElement}>
                <RowBoundary kind="message" rowId={message.id} record={message}>
                  {() => (
                    <MessageBubble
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
                  )}
                </RowBoundary>
              </div>
            );
          })}
          {spacers.below > 0 ? <div className="orv-chat-spacer" style={{ height: spacers.below }} aria-hidden="true" /> : null}
        </>
      )}
      {contextMenu ? <MessageContextMenu {...props} menu={contextMenu} /> : null}
      {dropBox ? <DropOverlay box={dropBox} /> : null}
    </div>
  );
}

function MessageContextMenu(props: MessageListProps & { menu: ContextMenuState }) {
  const { menu, onSetContextMenu, onTogglePinMessage, onInspectArtifact } = props;
  const { message, selectedText } = menu;
  const host = useHost();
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
      <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => void host.copyText(selectedText || message.text))}>
        <CopyIcon size={14} />
        {selectedText ? "Копировать выделенное" : "Копировать"}
      </button>
      <button
        type="button"
        role="menuitem"
        className="orv-context-item"
        onClick={act(() => props.onReplyMessage(message, selectedText || message.text.slice(0, MENU_REPLY_PREVIEW)))}
      >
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
        <button type="button" role="menuitem" className="orv-context-item" onClick={act(() => onInspectArtifact(messageTextArtifact(message)))}>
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
