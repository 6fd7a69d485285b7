// The page's root: the main window's application, or the quick-launcher window's page (a placeholder
// until its capsule exists), which never shows the start screen or the pairing dialog.
import { DesktopApp, type AppRoster } from "./DesktopApp";
import { windowModeFromSearch } from "./windowMode";

export function AppRoot({ roster, search }: { roster: AppRoster; search: string }) {
  if (windowModeFromSearch(search) === "quick-launcher") return <main className="orv-launcher-root">Orv Desktop</main>;
  return <DesktopApp roster={roster} />;
}
