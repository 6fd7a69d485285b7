// The main window's last boundary: a drawing error that no row or pane stopped takes the workspace
// alone. The rail stays, so the person still reaches every other agent (choosing one draws the
// workspace again), and so do the dialogs it opens, beside a note that draws the workspace again
// or reloads the page.
import type { ReactNode } from "react";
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

export function WindowBoundary({ agents, activeAgentId, iconStyle, onSelectAgent, showDialog, reload, children }: WindowBoundaryProps) {
  return (
    <DrawingBoundary
      resetKey={activeAgentId}
      onError={(error) => console.error("the workspace could not be drawn", error)}
      fallback={(retry) => (
        <div className="orv-shell">
          <PaneBoundary name="Агенты" className="orv-rail">
            {() => (
              <AgentRail
                agents={agents}
                activeAgentId={activeAgentId}
                iconStyle={iconStyle}
                onSelectAgent={onSelectAgent}
                onDropFilesOnAgent={() => undefined}
                onOpenPairing={() => showDialog("pair")}
                onOpenChannels={() => showDialog("channels")}
                onOpenSettings={() => showDialog("settings")}
              />
            )}
          </PaneBoundary>
          <main className="orv-main orv-pane-failed" role="alert">
            <span className="orv-pane-failed-text">Окно не удалось показать</span>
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
      )}
    >
      {children}
    </DrawingBoundary>
  );
}
