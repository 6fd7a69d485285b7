// The page's root: the main window's application, or the quick-launcher window's page, which never
// shows the start screen or the pairing dialog.
import type { AgentRoster } from "../state/agentRoster";
import { DesktopApp } from "./DesktopApp";
import { windowModeFromSearch } from "./windowMode";

export function AppRoot({ roster, search }: { roster: AgentRoster; search: string }) {
  if (windowModeFromSearch(search) === "quick-launcher") return <main className="orv-launcher-root" />;
  return <DesktopApp roster={roster} />;
}
