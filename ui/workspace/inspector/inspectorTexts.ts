// The inspector's fixed tables and formats: tabs, filters, task labels and the date form.
import type { AgentTaskKind, AgentTaskStatus } from "../../state/agents/controllerTables";
import type { ArtifactKind } from "./inspectorRecords";
import { dateTimeLabel, shownDate } from "../../kit/labels";
import { MAX_PICTURE_MEGAPIXELS } from "../../state/media/pictureBounds";
import { MAX_DRAWN_ELEMENTS } from "../text/sandboxExpansion";
import type { PreviewDocument } from "../text/sandboxDocument";
import type { SessionFileFilter } from "../chrome/sessionFilters";

export type InspectorTab = "code" | "preview" | "files" | "tasks";

export const COPIED_MARKER_MS = 1800;
export const TOAST_MS = 2400;
export const IMAGE_ZOOM_STEPS = [50, 100, 150, 200] as const;
export type ImageZoom = "fit" | (typeof IMAGE_ZOOM_STEPS)[number];

export const PREVIEW_KINDS: ReadonlySet<ArtifactKind> = new Set(["html", "svg", "markdown", "image", "pdf"]);

export const SESSION_FILE_FILTERS: readonly { id: SessionFileFilter; label: string }[] = [
  { id: "all", label: "Все" },
  { id: "image", label: "Изображения" },
  { id: "document", label: "Документы" },
  { id: "code", label: "Код" },
];

export type TaskStatusFilter = AgentTaskStatus | "all";

export const TASK_STATUS_FILTERS: readonly { id: TaskStatusFilter; label: string }[] = [
  { id: "all", label: "Все" },
  { id: "running", label: "Активные" },
  { id: "scheduled", label: "По расписанию" },
  { id: "completed", label: "Завершены" },
  { id: "failed", label: "Ошибки" },
  { id: "paused", label: "Пауза" },
];

export const TASK_STATUS_LABELS: Readonly<Record<AgentTaskStatus, string>> = {
  running: "Работает",
  completed: "Завершено",
  failed: "Ошибка",
  scheduled: "Запланировано",
  paused: "На паузе",
};

export const TASK_KIND_LABELS: Readonly<Record<AgentTaskKind, string>> = {
  subagent: "Субагент",
  process: "Процесс",
  cron: "Cron",
};

/**
 * Milliseconds since the epoch as "DD.MM, HH:MM" in local time ("DD.MM.YYYY, HH:MM" in another year
 * than now's); "—" for 0 or anything not finite.
 */
export function formatDateTime(ms?: number | null, nowMs: number = Date.now()): string {
  const date = ms === 0 ? undefined : shownDate(ms);
  return date === undefined ? "—" : dateTimeLabel(date, nowMs);
}

/** What the preview held back from a sandbox document and why, one badge each. */
export function sandboxNotes(doc: PreviewDocument): string[] {
  const notes: string[] = [];
  if (doc.tooManyElements) {
    notes.push(`Не нарисовано: больше ${MAX_DRAWN_ELEMENTS} элементов с копиями <use> и ссылками, показан исходный текст`);
  }
  if (doc.heldPictures > 0) {
    notes.push(`Не показано изображений: ${doc.heldPictures} — больше предела в ${MAX_PICTURE_MEGAPIXELS} мегапикселя или размер не прочесть`);
  }
  if (doc.picturesOff) notes.push("Изображения отключены: адрес картинки не удалось прочесть");
  return notes;
}
