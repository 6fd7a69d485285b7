// Drawing errors stay where they happen. A row of a list an agent fills, or a pane, whose drawing
// throws (a value a formatter cannot show) is replaced by a short note, and the rest of the window
// keeps drawing: one bad value costs at most its own row, never the window or the other agents.
import { Component, type ErrorInfo, type ReactNode } from "react";

/** What a placeholder says of a row that failed to draw, by what the row is: the list it stands in is read as well. */
export const ROW_FAILED_TEXTS = {
  message: "Сообщение не удалось показать",
  session: "Диалог не удалось показать",
  agent: "Агента не удалось показать",
  model: "Модель не удалось показать",
  device: "Устройство не удалось показать",
  task: "Задачу не удалось показать",
  file: "Файл не удалось показать",
  mailbox: "Почтовый ящик не удалось показать",
} as const;
export type RowKind = keyof typeof ROW_FAILED_TEXTS;
export const RETRY_TEXT = "Показать снова";

export interface DrawingBoundaryProps {
  /** What is drawn while nothing failed: a function, so that what it computes fails inside the boundary. */
  children: () => ReactNode;
  /** What stands in for the drawing that failed; `retry` draws it again. */
  fallback: (retry: () => void) => ReactNode;
  /** A change of this value draws the children again (a new record may draw). */
  resetKey?: unknown;
  /** Told of each failure the boundary stops. */
  onError(error: unknown, info: ErrorInfo): void;
}

interface DrawingBoundaryState {
  failed: boolean;
  resetKey: unknown;
}

/** Stops a drawing error of its children and draws `fallback` in their place. */
export class DrawingBoundary extends Component<DrawingBoundaryProps, DrawingBoundaryState> {
  override state: DrawingBoundaryState = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<DrawingBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: DrawingBoundaryProps, state: DrawingBoundaryState): Partial<DrawingBoundaryState> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { failed: false, resetKey: props.resetKey };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    this.props.onError(error, info);
  }

  private readonly retry = () => this.setState({ failed: false });

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.retry) : <Drawn draw={this.props.children} />;
  }
}

function Drawn({ draw }: { draw: () => ReactNode }): ReactNode {
  return draw();
}

/**
 * The page root's report of an error a boundary stopped: ours log their own (a row once), so only
 * the others' are written here.
 */
export function reportCaughtError(error: unknown, info: { componentStack?: string; errorBoundary?: unknown }): void {
  if (info.errorBoundary instanceof DrawingBoundary) return;
  console.error("a drawing error was stopped", error, info.componentStack);
}

/** The rows whose failure was logged: a row that fails at each redraw or scroll is logged once. */
const loggedRows = new Set<string>();
const LOGGED_ROWS_LIMIT = 10_000;

function logRowOnce(rowId: string, error: unknown): void {
  if (loggedRows.has(rowId)) return;
  if (loggedRows.size >= LOGGED_ROWS_LIMIT) loggedRows.clear();
  loggedRows.add(rowId);
  console.error(`row ${JSON.stringify(rowId)} could not be drawn`, error);
}

export interface RowBoundaryProps {
  /** What the row is: the placeholder says it. */
  kind: RowKind;
  /** The row's id: in the placeholder's tooltip and the log. */
  rowId: string;
  /** The row's record: a new one draws the row again. */
  record?: unknown;
  /** The placeholder's own class besides `orv-row-failed` (`is-tile` for a square tab). */
  className?: string;
  children: () => ReactNode;
}

/** One row of a list an agent fills: a row that fails to draw is a placeholder naming the row's kind, logged once. */
export function RowBoundary({ kind, rowId, record, className, children }: RowBoundaryProps) {
  return (
    <DrawingBoundary
      resetKey={record}
      onError={(error) => logRowOnce(rowId, error)}
      fallback={() => (
        <div className={className === undefined ? "orv-row-failed" : `orv-row-failed ${className}`} title={rowId} role="note">
          <span className="orv-row-failed-text">{ROW_FAILED_TEXTS[kind]}</span>
        </div>
      )}
    >
      {children}
    </DrawingBoundary>
  );
}

export interface PaneBoundaryProps {
  /** The pane's name as the note says it ("Лента сообщений"). */
  name: string;
  /** A change of this value (the agent shown, a dialog opened) draws the pane again. */
  resetKey?: unknown;
  /** The note's own class besides `orv-pane-failed`: the pane's place in the layout. */
  className?: string;
  /** A dialog's pane draws no note while the dialog is closed. */
  shown?: boolean;
  /** A dialog's pane: the note closes the dialog too. */
  onClose?: () => void;
  children: () => ReactNode;
}

/** A pane of the window: one that fails to draw is a short note with a button that draws it again. */
export function PaneBoundary({ name, resetKey, className, shown = true, onClose, children }: PaneBoundaryProps) {
  return (
    <DrawingBoundary
      resetKey={resetKey}
      onError={(error) => console.error(`${name}: the pane could not be drawn`, error)}
      fallback={(retry) =>
        shown ? (
          <div className={className === undefined ? "orv-pane-failed" : `orv-pane-failed ${className}`} role="alert">
            <span className="orv-pane-failed-text">{name}: не удалось показать</span>
            <span className="orv-pane-failed-actions">
              <button type="button" className="orv-mini-btn" onClick={retry}>
                {RETRY_TEXT}
              </button>
              {onClose !== undefined && (
                <button type="button" className="orv-mini-btn" onClick={onClose}>
                  Закрыть
                </button>
              )}
            </span>
          </div>
        ) : null
      }
    >
      {children}
    </DrawingBoundary>
  );
}
