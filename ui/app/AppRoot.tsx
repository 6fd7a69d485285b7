// The page's root: the main window's application, or the quick-launcher window's own root, which
// never shows the start screen or the pairing dialog.
import { DesktopApp, type AppRoster } from "./DesktopApp";
import { QuickLauncherApp } from "./QuickLauncherApp";
import { windowModeFromSearch } from "./windowMode";

export function AppRoot({ roster, search }: { roster: AppRoster; search: string }) {
  if (windowModeFromSearch(search) === "quick-launcher") return <QuickLauncherApp />;
  return <DesktopApp roster={roster} />;
}
