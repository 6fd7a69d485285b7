import { useEffect, useRef, type KeyboardEvent } from "react";
import { ChevronDownIcon, ChevronUpIcon, CrossIcon } from "../../kit/lineIcons";
import { SearchField } from "../../kit/SearchField";
import type { SearchDirection } from "../stream/chatSearch";

export interface ChatSearchBarProps {
  open: boolean;
  query: string;
  currentIndex: number;
  totalMatches: number;
  onQueryChange: (text: string) => void;
  onStep: (direction: SearchDirection) => void;
  onClose: () => void;
}

const STEP_BUTTONS = [
  { direction: "prev", title: "Предыдущее совпадение (Shift+Enter)", label: "Предыдущее совпадение", Icon: ChevronUpIcon },
  { direction: "next", title: "Следующее совпадение (Enter)", label: "Следующее совпадение", Icon: ChevronDownIcon },
] as const;

/** "<i> / <n>" while there are hits, "0 / 0" for a query without any, else nothing. */
export function searchCounterText(query: string, currentIndex: number, totalMatches: number): string {
  if (totalMatches > 0) return `${currentIndex + 1} / ${totalMatches}`;
  return query.trim() !== "" ? "0 / 0" : "";
}

export function ChatSearchBar(props: ChatSearchBarProps) {
  const { open, query, currentIndex, totalMatches } = props;
  const field = useRef<HTMLInputElement>(null);

  // Only the opening moves the focus: being asked to open while open changes nothing.
  useEffect(() => {
    if (!open) return;
    field.current?.focus();
    field.current?.select();
  }, [open]);

  if (!open) return null;
  const counter = searchCounterText(query, currentIndex, totalMatches);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const actions: Record<string, () => void> = {
      Enter: () => props.onStep(e.shiftKey ? "prev" : "next"),
      ArrowDown: () => props.onStep("next"),
      ArrowUp: () => props.onStep("prev"),
      Escape: () => props.onClose(),
    };
    const action = Object.hasOwn(actions, e.key) ? actions[e.key] : undefined;
    if (!action) return;
    e.preventDefault();
    action();
  };
  return (
    <SearchField
      rowClass="orv-search-bar"
      role="search"
      rowLabel="Поиск по диалогу"
      iconClass="orv-search-bar-icon"
      iconSizePx={14}
      inputRef={field}
      value={query}
      placeholder="Найти в диалоге..."
      onChange={props.onQueryChange}
      onKeyDown={onKeyDown}
    >
      {counter !== "" && <span className="orv-search-count">{counter}</span>}
      {STEP_BUTTONS.map(({ direction, title, label, Icon }) => (
        <button
          key={direction}
          type="button"
          className="orv-search-nav-btn"
          title={title}
          aria-label={label}
          disabled={totalMatches === 0}
          onClick={() => props.onStep(direction)}
        >
          <Icon size={15} />
        </button>
      ))}
      <button type="button" className="orv-search-nav-btn" title="Закрыть поиск (Esc)" aria-label="Закрыть поиск" onClick={() => props.onClose()}>
        <CrossIcon size={15} />
      </button>
    </SearchField>
  );
}
