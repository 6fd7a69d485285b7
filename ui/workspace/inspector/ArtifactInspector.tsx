// The artifact inspector: the right-hand panel that shows one artifact at full size (code, diff,
// table, HTML/SVG scheme, Markdown, image, PDF) with the session's files and the agent's tasks.
// It keeps only its own view state (tab, wrap, copied marker, toast, zoom, filters); the shown
// artifact and every list follow the props, and selection changes go back to the host.
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState, type ReactNode } from "react";
import { useHost } from "../../kit/hostContext";
import { artifactFileName, defaultInspectorTab } from "./artifactSaving";
import type { AgentTask } from "../../state/agents/controllerTables";
import type { InspectorArtifact, SessionFile } from "./inspectorRecords";
import { CodeFileIcon, CodeIcon, CrossIcon, EyeIcon, FolderIcon, ImageFileIcon, ProcessorIcon, TableIcon, type LineIcon } from "../../kit/lineIcons";
import type { SessionFileFilter } from "../chrome/sessionFilters";
import { CodePane } from "./CodePane";
import { FilesPane, TasksPane } from "./ListPanes";
import { PreviewPane } from "./PreviewPane";
import type { InspectorActions } from "./inspectorActions";
import { saveArtifact, saveEnvironment, saveFailureText, type HostFileReads, type SaveResult } from "./saveArtifact";
import { COPIED_MARKER_MS, TOAST_MS, type ImageZoom, type InspectorTab, type TaskStatusFilter } from "./inspectorTexts";
import { displayName } from "../../state/displayName";
import { FileNameLabel } from "../../kit/FileNameLabel";

export interface ArtifactInspectorProps {
  artifacts: readonly InspectorArtifact[];
  selectedArtifactId?: string;
  selectedArtifact?: InspectorArtifact | null;
  onSelectArtifact?: (artifact: InspectorArtifact) => void;
  activeTab?: InspectorTab;
  onTabChange?: (tab: InspectorTab) => void;
  files?: readonly SessionFile[];
  /** The session's files past the page's bound, not listed. */
  filesLeftOut?: number;
  tasks?: readonly AgentTask[];
  /** The agent's tasks past the page's bound, not listed. */
  tasksLeftOut?: number;
  tasksLoading?: boolean;
  onRefreshTasks?: () => void;
  onPreviewArchiveFile?: (file: SessionFile) => void;
  onSaveArchiveFile?: (file: SessionFile) => Promise<SaveResult>;
  onSaveArtifact?: (artifact: InspectorArtifact) => Promise<void>;
  /** The host's file reads, where the page runs inside the host. */
  hostFiles?: HostFileReads;
  onClose: () => void;
}

export interface Toast {
  text: string;
  tone: "ok" | "error";
}

const EMPTY_FILES: readonly SessionFile[] = [];
const EMPTY_TASKS: readonly AgentTask[] = [];

/** The artifact the panel shows: the selection, else the id's artifact, else the first one. */
export function chooseShownArtifact(
  artifacts: readonly InspectorArtifact[],
  selectedArtifact?: InspectorArtifact | null,
  selectedArtifactId?: string,
): InspectorArtifact | null {
  if (selectedArtifact != null) return selectedArtifact;
  if (selectedArtifactId !== undefined) {
    const match = artifacts.find((artifact) => artifact.id === selectedArtifactId);
    if (match !== undefined) return match;
  }
  return artifacts[0] ?? null;
}

export function chipIcon(artifact: InspectorArtifact): LineIcon {
  if (artifact.kind === "table") return TableIcon;
  if (artifact.kind === "image") return ImageFileIcon;
  if (artifact.kind === "html" || artifact.kind === "svg") return EyeIcon;
  return CodeFileIcon;
}

/** Escape closes the panel unless typed into a field, or while a modal view (dialog, drawer, overlay) is open. */
function escapeCloses(event: KeyboardEvent): boolean {
  if (event.key !== "Escape") return false;
  const target = event.target as Element | null;
  if (target !== null && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) return false;
  return document.querySelector('[aria-modal="true"]') === null;
}

/** One pending clear per value: the clear leaves a newer value alone. */
function useTimedValue<T>(lifetimeMs: number): [T | null, (value: T) => void] {
  const [value, setValue] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const set = useCallback(
    (next: T) => {
      setValue(next);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        setValue((current) => (current === next ? null : current));
      }, lifetimeMs);
    },
    [lifetimeMs],
  );
  return [value, set];
}

export function ArtifactInspector(props: ArtifactInspectorProps) {
  const { artifacts, selectedArtifact, selectedArtifactId, onSelectArtifact, activeTab, onTabChange, onClose, hostFiles } = props;
  const host = useHost();
  const saveEnv = useMemo(() => saveEnvironment(host, hostFiles), [host, hostFiles]);
  const files = props.files ?? EMPTY_FILES;
  const tasks = props.tasks ?? EMPTY_TASKS;
  const shown = chooseShownArtifact(artifacts, selectedArtifact, selectedArtifactId);
  const shownId = shown?.id ?? null;

  const [ownTab, setOwnTab] = useState<InspectorTab>(() => defaultInspectorTab(shown));
  const [seenId, setSeenId] = useState(shownId);
  if (shownId !== seenId) {
    setSeenId(shownId);
    if (shown !== null) setOwnTab(defaultInspectorTab(shown));
  }
  const tab = activeTab ?? ownTab;
  const changeTab = useCallback(
    (next: InspectorTab) => {
      if (onTabChange !== undefined) onTabChange(next);
      else setOwnTab(next);
    },
    [onTabChange],
  );

  const [wrap, setWrap] = useState(false);
  const [zoom, setZoom] = useState<ImageZoom>("fit");
  const [fileFilter, setFileFilter] = useState<SessionFileFilter>("all");
  const [fileQuery, setFileQuery] = useState("");
  const [taskFilter, setTaskFilter] = useState<TaskStatusFilter>("all");
  const [copiedKey, setCopiedKey] = useTimedValue<string>(COPIED_MARKER_MS);
  const [toast, setToast] = useTimedValue<Toast>(TOAST_MS);

  const close = useEffectEvent(() => onClose());
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (escapeCloses(event)) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // One save at a time: the host's save dialog is modal, and a second click while it is open must
  // not queue another one behind it.
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);

  const actions = useMemo<InspectorActions>(() => {
    const runSave = (save: () => Promise<SaveResult>, savedText: string) => {
      if (savingNow.current) return;
      savingNow.current = true;
      setSaving(true);
      void save()
        .then(
          (result) => {
            if (mounted.current && result.saved) setToast({ text: savedText, tone: "ok" });
          },
          (error: unknown) => {
            if (mounted.current) setToast({ text: saveFailureText(error), tone: "error" });
          },
        )
        .finally(() => {
          savingNow.current = false;
          if (mounted.current) setSaving(false);
        });
    };
    return {
      copiedKey,
      saving,
      changeTab,
      runSave,
      copy(key, text) {
        void host.copyText(text).then((ok) => {
          if (ok && mounted.current) setCopiedKey(key);
        });
      },
      saveShown() {
        if (shown === null) return;
        if (props.onSaveArtifact !== undefined) {
          const host = props.onSaveArtifact;
          runSave(async () => {
            await host(shown);
            return { saved: true, path: null };
          }, "Сохранено");
          return;
        }
        const name = displayName(artifactFileName(shown));
        const content = shown.kind === "image" || shown.kind === "pdf" ? { address: shown.content } : { text: shown.content };
        runSave(() => saveArtifact(name, content, shown.mime ?? "", saveEnv), `Сохранено: ${name}`);
      },
    };
  }, [copiedKey, saving, changeTab, shown, props.onSaveArtifact, setCopiedKey, setToast, host, saveEnv]);

  const runningCount = useMemo(() => tasks.filter((task) => task.status === "running").length, [tasks]);

  let pane: ReactNode;
  if (tab === "code") pane = <CodePane artifact={shown} wrap={wrap} onToggleWrap={() => setWrap((on) => !on)} actions={actions} />;
  else if (tab === "preview") {
    pane = (
      <PreviewPane
        artifact={shown}
        artifacts={artifacts}
        zoom={zoom}
        onZoom={setZoom}
        actions={actions}
        onSelectArtifact={onSelectArtifact}
        readChunk={saveEnv.readChunk}
      />
    );
  } else if (tab === "files") {
    pane = (
      <FilesPane
        files={files}
        leftOut={props.filesLeftOut ?? 0}
        filter={fileFilter}
        query={fileQuery}
        onFilter={setFileFilter}
        onQuery={setFileQuery}
        actions={actions}
        onPreview={props.onPreviewArchiveFile}
        onSelectArtifact={onSelectArtifact}
        onSaveFile={props.onSaveArchiveFile}
        saveEnv={saveEnv}
      />
    );
  } else {
    pane = (
      <TasksPane
        tasks={tasks}
        leftOut={props.tasksLeftOut ?? 0}
        filter={taskFilter}
        onFilter={setTaskFilter}
        loading={props.tasksLoading === true}
        onRefresh={props.onRefreshTasks}
      />
    );
  }

  const tabs: { id: InspectorTab; label: string; icon: LineIcon; badge?: ReactNode }[] = [
    { id: "code", label: "Код и Diff", icon: CodeIcon },
    { id: "preview", label: "Схемы и Превью", icon: EyeIcon },
    { id: "files", label: "Файлы сессии", icon: FolderIcon, badge: files.length > 0 ? <span className="orv-ins-tab-badge">{files.length}</span> : null },
    {
      id: "tasks",
      label: "Процессы и Cron",
      icon: ProcessorIcon,
      badge: runningCount > 0 ? <span className="orv-ins-tab-badge is-running">{runningCount}</span> : null,
    },
  ];

  return (
    <section className="orv-ins-root" aria-label="Инспектор артефактов">
      <header className="orv-ins-header">
        <div className="orv-ins-title-row">
          <div className="orv-ins-title-group">
            <span className="orv-ins-title">Инспектор</span>
            {artifacts.length > 0 && <span className="orv-ins-count-pill">{artifacts.length}</span>}
          </div>
          <div className="orv-ins-header-actions">
            <span role="status" className="orv-ins-toast-slot">
              {toast !== null && <span className={`orv-ins-toast${toast.tone === "error" ? " is-error" : ""}`}>{toast.text}</span>}
            </span>
            <button type="button" className="orv-ins-icon-btn" title="Закрыть Инспектор (Esc)" aria-label="Закрыть Инспектор" onClick={onClose}>
              <CrossIcon size={15} aria-hidden />
            </button>
          </div>
        </div>
        {artifacts.length > 1 && (
          <div className="orv-ins-artifact-switcher" role="tablist" aria-label="Артефакты сессии">
            {artifacts.map((artifact) => {
              const active = artifact.id === shownId;
              const Icon = chipIcon(artifact);
              return (
                <button
                  key={artifact.id}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  className={`orv-ins-art-chip${active ? " is-active" : ""}`}
                  title={displayName(artifact.filePath ?? artifact.title)}
                  onClick={() => onSelectArtifact?.(artifact)}
                >
                  <Icon size={12} aria-hidden />
                  <FileNameLabel className="orv-ins-art-chip-label" name={displayName(artifact.title)} />
                </button>
              );
            })}
          </div>
        )}
        <div className="orv-ins-tabs" role="tablist" aria-label="Разделы Инспектора">
          {tabs.map(({ id, label, icon: Icon, badge }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`orv-ins-tab${tab === id ? " is-active" : ""}`}
              data-tab={id}
              title={label}
              onClick={() => changeTab(id)}
            >
              <Icon size={13} aria-hidden />
              <span className="orv-ins-tab-label">{label}</span>
              {badge}
            </button>
          ))}
        </div>
      </header>
      <div className="orv-ins-body">{pane}</div>
    </section>
  );
}
