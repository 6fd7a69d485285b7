// The rows of a long list that are in and near the view, for the lists an agent fills (models,
// sessions, devices, channel accounts, tasks, files) and the message stream. The rows stay in the
// list's normal flow (its flex gap and padding apply as drawn): a spacer before the first drawn row
// and one after the last stand for the others, at their measured (or, before they were ever drawn,
// estimated) heights. A list of any length then costs what one screen of it costs.
import { observeElementRect, useVirtualizer, type Range, type Rect, type Virtualizer } from "@tanstack/react-virtual";
import { RowBoundary, type RowKind } from "./DrawingBoundary";
import { memo, useCallback, useRef, type Key, type ReactNode, type RefObject } from "react";

/** The list's own padding and gap (its stylesheet's), so the rows' offsets match where the browser places them. */
export interface ListLayout {
  paddingStartPx: number;
  paddingEndPx: number;
  gapPx: number;
}

/** Rows drawn beyond each edge of the view. */
export const LIST_OVERSCAN_ROWS = 6;
/**
 * The drawn rows start and end at multiples of this many: a scroll then adds and takes away rows
 * once every few rows instead of at every row, and each change of the list's elements costs the
 * page a layout and a repaint of what moved in the midst of the scroll.
 */
export const LIST_BLOCK_ROWS = 4;

/** The rows to draw: those in view and at least `overscan` more beyond each edge, each end widened to a whole block. */
export function blockRange({ startIndex, endIndex, overscan, count }: Pick<Range, "startIndex" | "endIndex" | "overscan" | "count">): number[] {
  if (count <= 0) return [];
  const start = Math.max(0, Math.floor((startIndex - overscan) / LIST_BLOCK_ROWS) * LIST_BLOCK_ROWS);
  const end = Math.min(count - 1, Math.ceil((endIndex + overscan + 1) / LIST_BLOCK_ROWS) * LIST_BLOCK_ROWS - 1);
  return Array.from({ length: end - start + 1 }, (_, i) => start + i);
}

/**
 * The heights of the spacers before the first drawn row and after the last: the rows' offsets less
 * the list's padding and the gap the list puts between a spacer and its neighbouring row.
 */
export function spacerHeights(
  rows: readonly { index: number; start: number; end: number }[],
  count: number,
  totalSize: number,
  layout: ListLayout,
): { above: number; below: number } {
  const { paddingStartPx, paddingEndPx, gapPx } = layout;
  const first = rows[0];
  const last = rows[rows.length - 1];
  if (first === undefined || last === undefined) return { above: 0, below: Math.max(0, totalSize - paddingStartPx - paddingEndPx) };
  return {
    above: first.index > 0 ? Math.max(0, first.start - paddingStartPx - gapPx) : 0,
    below: last.index < count - 1 ? Math.max(0, totalSize - paddingEndPx - last.end - gapPx) : 0,
  };
}

/**
 * Watches the list's size, reporting `unmeasuredPx` as its height while the browser reports none
 * (not laid out yet), so the first drawing already holds a screen of rows.
 */
export function observeRectOr<S extends Element>(unmeasuredPx: number) {
  return (instance: Virtualizer<S, Element>, report: (rect: Rect) => void) =>
    observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: unmeasuredPx }));
}

export interface VirtualRowsOptions {
  count: number;
  /** The element that scrolls: the list itself. */
  scrollElement: RefObject<HTMLElement | null>;
  /** The height assumed for a row that was never drawn. */
  estimatePx: number;
  layout: ListLayout;
  /** The list's height assumed while it has none. */
  unmeasuredPx: number;
  rowKey?: (index: number) => Key;
}

export interface VirtualRows {
  rows: readonly { index: number; key: Key }[];
  above: number;
  below: number;
  /** Put on each drawn row's root with its `data-index`: the row's height is measured from there. */
  measure: (element: Element | null) => void;
  /** Scrolls the least that shows the row, drawing it first when it is far away. */
  reveal: (index: number) => void;
}

export function useVirtualRows({ count, scrollElement, estimatePx, layout, unmeasuredPx, rowKey }: VirtualRowsOptions): VirtualRows {
  // eslint-disable-next-line react-hooks/incompatible-library -- the virtualizer is a mutable object by design; React's compiler leaves this hook as written
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count,
    getScrollElement: () => scrollElement.current,
    estimateSize: () => estimatePx,
    getItemKey: rowKey,
    overscan: LIST_OVERSCAN_ROWS,
    rangeExtractor: blockRange,
    paddingStart: layout.paddingStartPx,
    paddingEnd: layout.paddingEndPx,
    gap: layout.gapPx,
    observeElementRect: observeRectOr(unmeasuredPx),
  });
  const rows = virtualizer.getVirtualItems();
  const { above, below } = spacerHeights(rows, count, virtualizer.getTotalSize(), layout);
  const reveal = useCallback(
    (index: number) => {
      if (index >= 0 && index < virtualizer.options.count) virtualizer.scrollToIndex(index, { align: "auto" });
    },
    [virtualizer],
  );
  return { rows, above, below, measure: virtualizer.measureElement, reveal };
}

/** The space standing for rows not drawn (an item of its own in a `ul`); nothing when it is empty. */
export function ListSpacer({ heightPx, as: Tag = "div" }: { heightPx: number; as?: "div" | "li" }) {
  return heightPx > 0 ? <Tag className="orv-list-spacer" style={{ height: heightPx }} aria-hidden="true" /> : null;
}

/** The line under a list the page kept only part of: how many of the agent's entries it left out. */
export function LeftOutNote({ count }: { count: number }) {
  return count > 0 ? <div className="orv-list-left-out">и ещё {count.toLocaleString("ru-RU")}</div> : null;
}

export interface VirtualListProps<T> {
  items: readonly T[];
  /** The list element's class: it is the element that scrolls. */
  className: string;
  /** A `ul` of `li` rows, or a `div` of `div` rows. */
  tag?: "div" | "ul";
  /** Each row's class. */
  rowClass: string | ((item: T) => string);
  estimatePx: number;
  layout: ListLayout;
  unmeasuredPx: number;
  /** The agent's entries past the page's bound, counted under the list. */
  leftOut: number;
  /** What one row holds. */
  row: (item: T, index: number) => ReactNode;
  /** The row's id, shown in the placeholder of a row that fails to draw. */
  rowId: (item: T) => string;
  /** What a row is, said by the placeholder of a row that fails to draw. */
  rowKind: RowKind;
}

interface VirtualRowProps<T> {
  tag: "div" | "li";
  item: T;
  index: number;
  className: string;
  measure: (element: Element | null) => void;
  row: (item: T, index: number) => ReactNode;
  rowId: (item: T) => string;
  rowKind: RowKind;
}

/**
 * One drawn row. A scroll that moves the drawn range redraws the list, but a row whose item, place
 * and drawing are the same as before is left as it is: only the rows coming into the range are built.
 */
const VirtualRow = memo(function VirtualRow<T>({ tag: Tag, item, index, className, measure, row, rowId, rowKind }: VirtualRowProps<T>) {
  return (
    <Tag ref={measure} data-index={index} className={className}>
      <RowBoundary kind={rowKind} rowId={rowId(item)} record={item}>
        {() => row(item, index)}
      </RowBoundary>
    </Tag>
  );
}) as <T>(props: VirtualRowProps<T>) => ReactNode;

/** A list that scrolls by itself and draws only the rows in and near its view, with the count left out under it. */
export function VirtualList<T>({
  items,
  className,
  tag = "div",
  rowClass,
  estimatePx,
  layout,
  unmeasuredPx,
  leftOut,
  row,
  rowId,
  rowKind,
}: VirtualListProps<T>) {
  const list = useRef<HTMLElement>(null);
  const rows = useVirtualRows({ count: items.length, scrollElement: list, estimatePx, layout, unmeasuredPx });
  const List = tag;
  const Row = tag === "ul" ? "li" : "div";
  return (
    <>
      <List className={className} ref={list as RefObject<never>}>
        <ListSpacer as={Row} heightPx={rows.above} />
        {rows.rows.map(({ index, key }) => {
          const item = items[index] as T;
          return (
            <VirtualRow
              key={key}
              tag={Row}
              item={item}
              index={index}
              className={typeof rowClass === "string" ? rowClass : rowClass(item)}
              measure={rows.measure}
              row={row}
              rowId={rowId}
              rowKind={rowKind}
            />
          );
        })}
        <ListSpacer as={Row} heightPx={rows.below} />
      </List>
      <LeftOutNote count={leftOut} />
    </>
  );
}
