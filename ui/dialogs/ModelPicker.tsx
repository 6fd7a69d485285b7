import { BrainIcon, CheckIcon, SparklesIcon, StarIcon } from "../kit/lineIcons";
import { RowBoundary } from "../kit/DrawingBoundary";
import { displayName } from "../state/displayName";
import { SearchField } from "../kit/SearchField";
import { LeftOutNote, ListSpacer, useVirtualRows, type ListLayout } from "../kit/virtualRows";
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  isReasoningLevel,
  MAX_FAVORITE_MODELS,
  REASONING_LABELS,
  REASONING_LEVELS,
  sortPickerModels,
  stepListIndex,
  toggleFavoriteModel,
  usablePickerModels,
  formatContextWindow,
  type PickerModel,
  type ReasoningLevel,
} from "./modelPickerHelpers";
import { DialogFrame } from "./DialogFrame";
import { ProviderIcon } from "./ProviderIcon";

export interface ModelPickerProps {
  open: boolean;
  onClose: () => void;
  models: readonly PickerModel[];
  selectedModelId?: string;
  favoriteModelIds?: readonly string[];
  reasoningEffort?: string;
  /** A throw (or a rejected promise) means the pick was not sent: the dialog then stays open. */
  onSelectModel: (model: PickerModel) => void | Promise<void>;
  onChangeFavorites?: (ids: string[]) => void;
  onChangeReasoningEffort?: (level: ReasoningLevel) => void;
  /** The agent's models past the page's bound, not listed. */
  leftOut?: number;
}

/** The list's padding and gap (model-picker.css) and its tallest height. */
const MODEL_LIST_LAYOUT: ListLayout = { paddingStartPx: 12, paddingEndPx: 12, gapPx: 6 };
const MODEL_LIST_MAX_PX = 360;
const MODEL_ROW_ESTIMATE_PX = 56;

function seedFavorites(models: readonly PickerModel[]): string[] {
  return models
    .filter((model) => model.favorite === true)
    .map((model) => model.id)
    .slice(0, MAX_FAVORITE_MODELS);
}

export function ModelPicker(props: ModelPickerProps) {
  const { open, onClose, selectedModelId, favoriteModelIds, onSelectModel, onChangeFavorites, onChangeReasoningEffort } = props;
  const models = useMemo(() => usablePickerModels(props.models), [props.models]);
  const [search, setSearch] = useState("");
  const [ownFavorites, setOwnFavorites] = useState<string[]>(() => seedFavorites(models));
  const favorites = favoriteModelIds ?? ownFavorites;
  const shown = useMemo(() => sortPickerModels(models, favorites, search), [models, favorites, search]);
  const [highlight, setHighlight] = useState(() => (shown.length > 0 ? 0 : -1));
  const [limitNotice, setLimitNotice] = useState(false);

  const wasOpen = useRef(false);
  const shownCount = useRef(shown.length);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // Opening resets the search and the notice and highlights the current model; while open, a change
  // in the number of rows moves the highlight back to the first row.
  useLayoutEffect(() => {
    if (!open) {
      wasOpen.current = false;
      return;
    }
    if (!wasOpen.current) {
      wasOpen.current = true;
      const unfiltered = sortPickerModels(models, favorites, "");
      const current = unfiltered.findIndex((model) => model.id === selectedModelId);
      setSearch("");
      setLimitNotice(false);
      setHighlight(unfiltered.length === 0 ? -1 : Math.max(current, 0));
      shownCount.current = unfiltered.length;
      searchField.current?.focus();
      return;
    }
    if (shown.length !== shownCount.current) {
      shownCount.current = shown.length;
      setHighlight(shown.length > 0 ? 0 : -1);
    }
  }, [open, shown.length, models, favorites, selectedModelId]);

  // Rows are keyed by id and occurrence, so entries sharing an id both render and keep their rows.
  const rowKeys = useMemo(() => {
    const seen = new Map<string, number>();
    return shown.map((model) => {
      const occurrence = seen.get(model.id) ?? 0;
      seen.set(model.id, occurrence + 1);
      return `${occurrence}:${model.id}`;
    });
  }, [shown]);
  const rows = useVirtualRows({
    count: open ? shown.length : 0,
    scrollElement: list,
    estimatePx: MODEL_ROW_ESTIMATE_PX,
    layout: MODEL_LIST_LAYOUT,
    unmeasuredPx: MODEL_LIST_MAX_PX,
    rowKey: useCallback((index: number) => rowKeys[index] ?? index, [rowKeys]),
  });
  const { reveal } = rows;

  useLayoutEffect(() => {
    if (open && highlight >= 0) reveal(highlight);
  }, [open, highlight, reveal]);

  if (!open) return null;

  const changeSearch = (text: string) => {
    setSearch(text);
    setHighlight(sortPickerModels(models, favorites, text).length > 0 ? 0 : -1);
  };

  const pick = (model: PickerModel) => {
    let sent: void | Promise<void>;
    try {
      sent = onSelectModel(model);
    } catch {
      return;
    }
    if (sent instanceof Promise) sent.then(onClose, () => undefined);
    else onClose();
  };

  const toggleStar = (model: PickerModel) => {
    const result = toggleFavoriteModel(favorites, model.id, MAX_FAVORITE_MODELS);
    if (result.limitReached) {
      setLimitNotice(true);
      return;
    }
    try {
      onChangeFavorites?.(result.nextFavorites);
    } catch {
      return;
    }
    setLimitNotice(false);
    if (favoriteModelIds === undefined) setOwnFavorites(result.nextFavorites);
  };

  const chooseLevel = (level: ReasoningLevel) => {
    try {
      onChangeReasoningEffort?.(level);
    } catch {
      // The owner's send failed; the control shows the level the owner passes.
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        setHighlight(stepListIndex(highlight, shown.length, event.key === "ArrowDown" ? "down" : "up"));
        break;
      case "Enter": {
        event.preventDefault();
        const model = shown[highlight];
        if (model) pick(model);
        break;
      }
    }
  };

  const favoriteSet = new Set(favorites);
  const activeLevel: ReasoningLevel = isReasoningLevel(props.reasoningEffort) ? props.reasoningEffort : "off";
  const levelModel = shown[highlight] ?? models.find((model) => model.id === selectedModelId) ?? shown[0] ?? undefined;
  const levelsUsable = levelModel?.supportsReasoning === true;

  return (
    <DialogFrame
      kind="modal"
      panelClass="is-compact"
      label="Выбор модели и уровня размышлений"
      icon={<SparklesIcon size={17} />}
      title="Выбор модели"
      subtitle={`Избранное: ${favorites.length}/${MAX_FAVORITE_MODELS} · навигация ↑/↓, Enter, Esc`}
      closeLabel="Закрыть пикер моделей"
      onClose={onClose}
      onKeyDown={onKeyDown}
    >
      <SearchField
        rowClass="orv-model-search-row"
        iconSizePx={16}
        iconColor="var(--orv-accent)"
        inputRef={searchField}
        value={search}
        placeholder="Поиск по названию модели или провайдеру..."
        label="Поиск модели"
        onChange={changeSearch}
        clear={{ className: "orv-ps-btn is-sm", content: "Очистить" }}
      />

      {limitNotice && (
        <div style={{ padding: "10px 16px 0" }}>
          <div className="orv-ps-alert is-error" role="status">
            Можно закрепить не более {MAX_FAVORITE_MODELS} избранных моделей. Снимите ★ с одной из них, чтобы добавить новую.
          </div>
        </div>
      )}

      <div className="orv-model-list" role="listbox" aria-label="Список моделей" ref={list}>
        {shown.length === 0 ? (
          <div style={{ textAlign: "center", color: "var(--orv-muted)", padding: "28px 12px" }}>Модели по запросу «{search}» не найдены</div>
        ) : (
          <>
            <ListSpacer heightPx={rows.above} />
            {rows.rows.map(({ index, key }) => {
              const model = shown[index] as PickerModel;
              return (
                <ModelRow
                  key={key}
                  index={index}
                  measure={rows.measure}
                  model={model}
                  current={model.id === selectedModelId}
                  highlighted={index === highlight}
                  favorite={favoriteSet.has(model.id)}
                  onHover={() => setHighlight(index)}
                  onPick={() => pick(model)}
                  onStar={() => toggleStar(model)}
                />
              );
            })}
            <ListSpacer heightPx={rows.below} />
          </>
        )}
      </div>
      <LeftOutNote count={props.leftOut ?? 0} />

      <div className="orv-model-footer">
        <div className="orv-ps-card-row">
          <h3 className="orv-ps-section-title">
            <BrainIcon size={15} color="var(--orv-accent)" style={{ marginRight: 6, verticalAlign: "-2px" }} />
            Уровень размышлений
          </h3>
          {levelModel && !levelsUsable && <span className="orv-ps-muted">Модель «{displayName(levelModel.label)}» не поддерживает настройку размышлений</span>}
        </div>
        <div
          className="orv-ps-segmented"
          role="radiogroup"
          aria-label="Уровень размышлений"
          style={levelsUsable ? { opacity: 1 } : { opacity: 0.45, pointerEvents: "none" }}
        >
          {REASONING_LEVELS.map((level) => (
            <button
              key={level}
              type="button"
              role="radio"
              aria-checked={level === activeLevel}
              className={`orv-ps-seg-btn${level === activeLevel ? " is-active" : ""}`}
              disabled={!levelsUsable}
              onClick={() => chooseLevel(level)}
            >
              {REASONING_LABELS[level]}
            </button>
          ))}
        </div>
      </div>
    </DialogFrame>
  );
}

interface ModelRowProps {
  index: number;
  measure: (element: Element | null) => void;
  model: PickerModel;
  current: boolean;
  highlighted: boolean;
  favorite: boolean;
  onHover: () => void;
  onPick: () => void;
  onStar: () => void;
}

function ModelRow({ index, measure, model, current, highlighted, favorite, onHover, onPick, onStar }: ModelRowProps) {
  const classes = ["orv-model-item", current && "is-selected", highlighted && "is-highlighted"].filter(Boolean);
  return (
    <div
      ref={measure}
      data-index={index}
      className={classes.join(" ")}
      role="option"
      aria-selected={current}
      style={{ cursor: "pointer" }}
      onMouseEnter={onHover}
      onClick={onPick}
    >
      <RowBoundary kind="model" rowId={model.id} record={model}>
        {() => {
          const context = formatContextWindow(model.contextWindow);
          return (
            <>
              <ProviderIcon provider={model.provider} />
              <div className="orv-model-meta">
                <div className="orv-model-name">
                  {displayName(model.label)}
                  {current && <CheckIcon size={14} color="var(--orv-accent)" style={{ marginLeft: 6, position: "relative", top: 2 }} />}
                </div>
                <div className="orv-model-sub">
                  <span>{displayName(model.provider)}</span>
                  <span>·</span>
                  <span style={{ fontFamily: "var(--orv-font-mono)", fontSize: 11 }}>{displayName(model.id)}</span>
                  {context !== undefined && (
                    <>
                      <span>·</span>
                      <span>{context}</span>
                    </>
                  )}
                </div>
              </div>
              {model.supportsReasoning === true && (
                <span className="orv-ps-badge tone-accent" title="Поддерживает размышления">
                  <BrainIcon size={11} /> Reasoning
                </span>
              )}
              <button
                type="button"
                className={`orv-star-btn${favorite ? " is-fav" : ""}`}
                aria-pressed={favorite}
                aria-label={favorite ? "Убрать из избранного" : "Закрепить в избранном"}
                title={favorite ? "Убрать из избранного" : "Добавить в избранное (★)"}
                onClick={(event) => {
                  event.stopPropagation();
                  onStar();
                }}
              >
                <StarIcon size={16} fill={favorite ? "currentColor" : "none"} />
              </button>
            </>
          );
        }}
      </RowBoundary>
    </div>
  );
}
