// The files tab (the open session's archived files: filter, search, digest copy, preview, save) and
// the tasks tab (the agent's processes, cron jobs and sub-agents with a status filter and refresh).
import { useMemo, type ReactNode } from "react";
import { formatFileSize, formatUptime, shortHash } from "../../kit/labels";
import type { AgentTask } from "../../state/agents/controllerTables";
import type { ArtifactKind, InspectorArtifact, SessionFile } from "./inspectorRecords";
import { defaultInspectorTab } from "./artifactSaving";
import {
  ArrowDownLeftIcon,
  ArrowUpRightIcon,
  BotIcon,
  CheckIcon,
  ClockIcon,
  CodeFileIcon,
  CopyIcon,
  DocumentIcon,
  DownloadIcon,
  EyeIcon,
  FolderIcon,
  ImageFileIcon,
  ProcessorIcon,
  RefreshIcon,
  TerminalIcon,
} from "../../kit/lineIcons";
import { classifySessionFile, filterSessionFiles, filterTasks, type SessionFileFilter } from "../chrome/sessionFilters";
import type { InspectorActions } from "./inspectorActions";
import { EmptyState } from "./EmptyState";
import { saveArtifact, type SaveEnvironment, type SaveResult } from "./saveArtifact";
import { VirtualList, type ListLayout } from "../../kit/virtualRows";
import type { RowKind } from "../../kit/DrawingBoundary";
import { formatDateTime, SESSION_FILE_FILTERS, TASK_KIND_LABELS, TASK_STATUS_FILTERS, TASK_STATUS_LABELS, type TaskStatusFilter } from "./inspectorTexts";

/** The artifact a session file opens as in the inspector when the host has no preview of its own. */
export function archiveFileArtifact(file: SessionFile): InspectorArtifact {
  const fileClass = classifySessionFile(file);
  const kind: ArtifactKind =
    fileClass === "image"
      ? "image"
      : file.mime === "application/pdf" || file.name.toLowerCase().endsWith(".pdf")
        ? "pdf"
        : fileClass === "code"
          ? "code"
          : "markdown";
  return {
    id: `archive-${file.id}`,
    kind,
    title: file.name,
    filePath: file.localPath ?? file.name,
    mime: file.mime,
    content: file.localPath ?? (file.sizeBytes > 0 ? `Файл: ${file.name} (${formatFileSize(file.sizeBytes)})` : `Файл: ${file.name}`),
    createdAt: file.createdAt,
  };
}

function FilterPills<T extends string>({
  label,
  items,
  current,
  onPick,
}: {
  label: string;
  items: readonly { id: T; label: string }[];
  current: T;
  onPick(id: T): void;
}) {
  return (
    <div className="orv-ins-pill-group" role="group" aria-label={label}>
      {items.map((item) => (
        <button key={item.id} type="button" className={`orv-ins-filter-pill${item.id === current ? " is-active" : ""}`} onClick={() => onPick(item.id)}>
          {item.label}
        </button>
      ))}
    </div>
  );
}

/** The cards' list padding and gap (inspector.css). */
const CARD_LIST_LAYOUT: ListLayout = { paddingStartPx: 12, paddingEndPx: 12, gapPx: 10 };
const CARD_LIST_UNMEASURED_PX = 640;
const FILE_CARD_ESTIMATE_PX = 150;
const TASK_CARD_ESTIMATE_PX = 90;

/** A pane's cards: only those in and near the view are drawn, the count the page left out under them. */
function CardList<T extends { id: string }>({
  items,
  estimatePx,
  leftOut,
  card,
  kind,
}: {
  items: readonly T[];
  /** What a card is, said by the placeholder of one that fails to draw. */
  kind: RowKind;
  estimatePx: number;
  leftOut: number;
  card(item: T): ReactNode;
}) {
  return (
    <VirtualList
      items={items}
      className="orv-ins-list"
      tag="ul"
      rowClass="orv-ins-card"
      estimatePx={estimatePx}
      layout={CARD_LIST_LAYOUT}
      unmeasuredPx={CARD_LIST_UNMEASURED_PX}
      leftOut={leftOut}
      row={card}
      rowId={(item) => item.id}
      rowKind={kind}
    />
  );
}

interface FilesPaneProps {
  files: readonly SessionFile[];
  leftOut: number;
  filter: SessionFileFilter;
  query: string;
  onFilter(filter: SessionFileFilter): void;
  onQuery(query: string): void;
  actions: InspectorActions;
  onPreview?: (file: SessionFile) => void;
  onSelectArtifact?: (artifact: InspectorArtifact) => void;
  onSaveFile?: (file: SessionFile) => Promise<SaveResult>;
  /** Where a file without the owner's save is saved. */
  saveEnv: SaveEnvironment;
}

const FILE_ICONS = { image: ImageFileIcon, code: CodeFileIcon, document: DocumentIcon } as const;

export function FilesPane({ files, leftOut, filter, query, onFilter, onQuery, actions, onPreview, onSelectArtifact, onSaveFile, saveEnv }: FilesPaneProps) {
  const shown = useMemo(() => filterSessionFiles(files, filter, query), [files, filter, query]);

  const preview = (file: SessionFile) => {
    if (onPreview !== undefined) {
      onPreview(file);
      return;
    }
    const artifact = archiveFileArtifact(file);
    onSelectArtifact?.(artifact);
    actions.changeTab(defaultInspectorTab(artifact));
  };
  const save = (file: SessionFile) => {
    const saved = `Сохранено: ${file.name}`;
    if (onSaveFile !== undefined) actions.runSave(() => onSaveFile(file), saved);
    // Without a host save only a source the page can read is saved; a missing one is refused.
    else actions.runSave(() => saveArtifact(file.name, { address: file.localPath ?? "" }, file.mime, saveEnv), saved);
  };

  return (
    <div className="orv-ins-pane" data-pane="files">
      <div className="orv-ins-filter-bar">
        <FilterPills label="Фильтр файлов" items={SESSION_FILE_FILTERS} current={filter} onPick={onFilter} />
        <input
          type="search"
          className="orv-ins-search-input"
          placeholder="Поиск по имени или SHA-256…"
          aria-label="Поиск файлов сессии"
          value={query}
          onChange={(event) => onQuery(event.target.value)}
        />
      </div>
      {shown.length === 0 ? (
        <EmptyState icon={FolderIcon} title="Файлы не найдены">
          {files.length === 0 ? "В этой сессии пока нет входящих или исходящих файлов." : "Попробуйте сбросить фильтр или изменить поисковый запрос."}
        </EmptyState>
      ) : (
        <CardList
          items={shown}
          kind="file"
          estimatePx={FILE_CARD_ESTIMATE_PX}
          leftOut={leftOut}
          card={(file) => {
            const Icon = FILE_ICONS[classifySessionFile(file)];
            const incoming = file.direction === "in";
            const shaKey = `sha-${file.id}`;
            return (
              <>
                <div className="orv-ins-card-top">
                  <span className="orv-ins-file-icon">
                    <Icon size={16} aria-hidden />
                  </span>
                  <div className="orv-ins-card-main">
                    <bdi className="orv-ins-card-title" title={file.name}>
                      {file.name}
                    </bdi>
                    <span className="orv-ins-card-meta">
                      <span className={`orv-ins-dir-badge ${incoming ? "is-in" : "is-out"}`} title={incoming ? "Входящий файл" : "Исходящий файл"}>
                        {incoming ? <ArrowDownLeftIcon size={11} aria-hidden /> : <ArrowUpRightIcon size={11} aria-hidden />}
                        {incoming ? "Входящий" : "Исходящий"}
                      </span>
                      {file.sizeBytes > 0 && <span>{formatFileSize(file.sizeBytes)}</span>}
                      <span>{formatDateTime(file.createdAt)}</span>
                    </span>
                  </div>
                </div>
                {file.sha256 !== undefined && (
                  <button
                    type="button"
                    className="orv-ins-sha-badge"
                    title={`SHA-256: ${file.sha256} (нажмите, чтобы скопировать)`}
                    onClick={() => actions.copy(shaKey, file.sha256 ?? "")}
                  >
                    <span className="orv-ins-sha-label">SHA-256</span>
                    <code>{shortHash(file.sha256)}</code>
                    {actions.copiedKey === shaKey ? <CheckIcon size={11} aria-hidden /> : <CopyIcon size={11} aria-hidden />}
                  </button>
                )}
                <div className="orv-ins-card-actions">
                  <button type="button" className="orv-ins-action-btn" onClick={() => preview(file)}>
                    <EyeIcon size={13} aria-hidden />
                    Открыть превью
                  </button>
                  <button type="button" className="orv-ins-action-btn is-primary" disabled={actions.saving} onClick={() => save(file)}>
                    <DownloadIcon size={13} aria-hidden />
                    Сохранить на диск
                  </button>
                </div>
              </>
            );
          }}
        />
      )}
    </div>
  );
}

const TASK_ICONS = { subagent: BotIcon, cron: ClockIcon, process: TerminalIcon } as const;

interface TasksPaneProps {
  tasks: readonly AgentTask[];
  leftOut: number;
  filter: TaskStatusFilter;
  onFilter(filter: TaskStatusFilter): void;
  loading: boolean;
  onRefresh?: () => void;
}

export function TasksPane({ tasks, leftOut, filter, onFilter, loading, onRefresh }: TasksPaneProps) {
  const shown = useMemo(() => filterTasks(tasks, filter), [tasks, filter]);
  return (
    <div className="orv-ins-pane" data-pane="tasks">
      <div className="orv-ins-filter-bar">
        <FilterPills label="Фильтр статусов задач" items={TASK_STATUS_FILTERS} current={filter} onPick={onFilter} />
        <button
          type="button"
          className={`orv-ins-action-btn${loading ? " is-loading" : ""}`}
          title="Обновить список процессов и cron"
          disabled={loading}
          onClick={() => onRefresh?.()}
        >
          <RefreshIcon size={13} className={loading ? "orv-spin" : undefined} aria-hidden />
          Обновить
        </button>
      </div>
      {shown.length === 0 ? (
        <EmptyState icon={ProcessorIcon} title="Нет фоновых задач">
          Здесь отображаются запущенные субагенты, системные процессы (PID и аптайм) и расписания Cron.
        </EmptyState>
      ) : (
        <CardList
          items={shown}
          kind="task"
          estimatePx={TASK_CARD_ESTIMATE_PX}
          leftOut={leftOut}
          card={(task) => {
            const Icon = TASK_ICONS[task.kind] ?? TerminalIcon;
            return (
              <>
                <div className="orv-ins-card-top">
                  <span className={`orv-ins-task-icon is-${task.kind}`}>
                    <Icon size={15} aria-hidden />
                  </span>
                  <div className="orv-ins-card-main">
                    <div className="orv-ins-task-header">
                      <bdi className="orv-ins-card-title" title={task.name}>
                        {task.name}
                      </bdi>
                      <span className={`orv-ins-status-pill is-${task.status}`}>
                        <span className="orv-ins-status-dot" />
                        {TASK_STATUS_LABELS[task.status]}
                      </span>
                    </div>
                    <div className="orv-ins-card-meta">
                      <span className="orv-ins-kind-tag">{TASK_KIND_LABELS[task.kind]}</span>
                      {typeof task.pid === "number" && <span>PID {task.pid}</span>}
                      {typeof task.uptimeSec === "number" && <span>Аптайм {formatUptime(task.uptimeSec)}</span>}
                      {task.schedule !== undefined && <code className="orv-ins-cron-expr">{task.schedule}</code>}
                      {typeof task.lastRunAt === "number" && <span>Последний запуск: {formatDateTime(task.lastRunAt)}</span>}
                    </div>
                    {task.summary !== undefined && <p className="orv-ins-task-summary">{task.summary}</p>}
                  </div>
                </div>
              </>
            );
          }}
        />
      )}
    </div>
  );
}
