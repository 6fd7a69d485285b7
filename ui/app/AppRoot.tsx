// The page's root: the main window's application, or the quick-launcher window's own root, which
// never boots the controller or shows a dialog.
import type { AppEnvironment } from "./appEnvironment";
import { DesktopApp } from "./DesktopApp";
import { QuickLauncherApp } from "./QuickLauncherApp";
import { windowModeFromSearch } from "./windowMode";

export function AppRoot({ env, search }: { env: AppEnvironment; search: string }) {
  if (windowModeFromSearch(search) === "quick-launcher") return <QuickLauncherApp channel={env.launcherChannel} host={env.host} />;
  return <DesktopApp env={env} />;
}
