import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { CommandIcon } from "../../kit/lineIcons";
import { SearchField } from "../../kit/SearchField";
import { PALETTE_CATEGORY_LABELS, rankPaletteItems, type PaletteItem } from "./paletteItems";

export interface CommandPaletteProps {
  open: boolean;
  items: readonly PaletteItem[];
  onSelect: (item: PaletteItem) => void;
  onClose: () => void;
}

/** The position after an arrow key: wraps at both ends; an empty list stays at 0. */
export function stepPaletteSelection(position: number, count: number, key: "ArrowDown" | "ArrowUp"): number {
  if (count === 0) return 0;
  if (key === "ArrowDown") return position >= count - 1 ? 0 : position + 1;
  return position <= 0 || position > count - 1 ? count - 1 : position - 1;
}

export function CommandPalette({ open, items, onSelect, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [position, setPosition] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // True when the last move came from a key, so only key moves scroll the list.
  const keyMove = useRef(false);
  const ranked = useMemo(() => rankPaletteItems(items, query), [items, query]);

  // Each opening starts afresh; the field takes the focus on the next turn of the event loop.
  useEffect(() => {
    if (!open) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the palette stays mounted while closed; the opening is what clears it
    setQuery("");
    setPosition(0);
    const timer = setTimeout(() => field.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!keyMove.current) return;
    keyMove.current = false;
    list.current?.querySelector(".orv-palette-item.is-selected")?.scrollIntoView?.({ block: "nearest" });
  }, [position]);

  if (!open) return null;

  const choose = (item: PaletteItem | undefined) => {
    if (!item) return;
    onSelect(item);
    onClose();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      keyMove.current = true;
      setPosition((p) => stepPaletteSelection(p, ranked.length, e.key as "ArrowDown" | "ArrowUp"));
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(ranked[position]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <div
      className="orv-palette-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label="Палитра команд"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="orv-palette-modal">
        <SearchField
          rowClass="orv-palette-input-row"
          iconClass="orv-palette-search-icon"
          iconSizePx={17}
          inputRef={field}
          value={query}
          placeholder="Поиск: @агенты, #диалоги, /команды, модели и действия..."
          onChange={(text) => {
            setQuery(text);
            setPosition(0);
          }}
          onKeyDown={onKeyDown}
        >
          <span className="orv-kbd">ESC</span>
        </SearchField>
        <div className="orv-palette-list" role="listbox" ref={list}>
          {ranked.length === 0 ? (
            <div className="orv-palette-empty">Ничего не найдено по запросу «{query}»</div>
          ) : (
            ranked.map((item, index) => (
              <button
                key={item.id}
                type="button"
                role="option"
                aria-selected={index === position}
                className={`orv-palette-item${index === position ? " is-selected" : ""}`}
                onMouseEnter={() => setPosition(index)}
                onClick={() => choose(item)}
              >
                <span className="orv-palette-item-main">
                  <span className="orv-palette-cat">{PALETTE_CATEGORY_LABELS[item.category]}</span>
                  <span className="orv-palette-text">
                    <span className="orv-palette-title">{item.title}</span>
                    {item.subtitle ? <span className="orv-palette-sub">{item.subtitle}</span> : null}
                  </span>
                </span>
                {item.shortcut ? <span className="orv-kbd">{item.shortcut}</span> : null}
              </button>
            ))
          )}
        </div>
        <div className="orv-palette-footer">
          <span className="orv-palette-footer-hint">
            <CommandIcon size={12} />@ агент · # диалог · / команда
          </span>
          <span>↑↓ навигация · Enter выбрать</span>
        </div>
      </div>
    </div>
  );
}
