// The main window's last boundary: a drawing error that no row or pane stopped takes the workspace
// alone. The rail stays, so the person still reaches every other agent (choosing one draws the
// workspace again), and so do the dialogs it opens, beside a note that draws the workspace again
// or reloads the page. Files dropped on the rail then have no composer to go to: the note says how
// many were not taken, so none is lost silently.
import { useState, type ReactNode } from "react";
import { DrawingBoundary, PaneBoundary, RETRY_TEXT } from "../kit/DrawingBoundary";
import type { AgentSummary } from "../state/viewRecords";
import { AgentRail } from "../workspace/chrome/AgentRail";
import type { DialogKind } from "./useDialogs";

export interface WindowBoundaryProps {
  agents: readonly AgentSummary[];
  activeAgentId: string;
  iconStyle: string;
  onSelectAgent(id: string): void;
  showDialog(kind: DialogKind): void;
  /** Reloads the page. */
  reload(): void;
  children: () => ReactNode;
}

export const WINDOW_FAILED_TEXT = "Окно не удалось показать";

/** The note of files dropped on the rail while the workspace could not be drawn. */
export function refusedDropText(fileCount: number): string {
  return `Файлы не приняты: ${fileCount}`;
}

export function WindowBoundary({ children, ...rest }: WindowBoundaryProps) {
  return (
    <DrawingBoundary
      resetKey={rest.activeAgentId}
      onError={(error) => console.error("the workspace could not be drawn", error)}
      fallback={(retry) => <FailedWorkspace {...rest} retry={retry} />}
    >
      {children}
    </DrawingBoundary>
  );
}

type FailedWorkspaceProps = Omit<WindowBoundaryProps, "children"> & { retry(): void };

function FailedWorkspace({ agents, activeAgentId, iconStyle, onSelectAgent, showDialog, reload, retry }: FailedWorkspaceProps) {
  const [refusedFileCount, setRefusedFileCount] = useState(0);
  return (
    <div className="orv-shell">
      <PaneBoundary name="Агенты" className="orv-rail">
        {() => (
          <AgentRail
            agents={agents}
            activeAgentId={activeAgentId}
            iconStyle={iconStyle}
            onSelectAgent={onSelectAgent}
            onDropFilesOnAgent={(_agentId, files) => setRefusedFileCount((count) => count + files.length)}
            onOpenPairing={() => showDialog("pair")}
            onOpenChannels={() => showDialog("channels")}
            onOpenSettings={() => showDialog("settings")}
          />
        )}
      </PaneBoundary>
      <main className="orv-main orv-pane-failed" role="alert">
        <span className="orv-pane-failed-text">{WINDOW_FAILED_TEXT}</span>
        {refusedFileCount > 0 && <span className="orv-pane-failed-text">{refusedDropText(refusedFileCount)}</span>}
        <span className="orv-pane-failed-actions">
          <button type="button" className="orv-mini-btn" onClick={retry}>
            {RETRY_TEXT}
          </button>
          <button type="button" className="orv-mini-btn" onClick={reload}>
            Перезагрузить
          </button>
        </span>
      </main>
    </div>
  );
}
