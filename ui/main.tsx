import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { pageEnvironment } from "./app/pageSingletons";
import { applyWindowLook } from "./app/windowLook";
import { windowModeFromSearch } from "./app/windowMode";
import { reportCaughtError } from "./kit/DrawingBoundary";
import { loadDesktopSettings } from "./state/settings/desktopSettings";
import "./styles/index.css";

// The main window takes its stored theme before anything is drawn; the quick launcher keeps the default look.
if (windowModeFromSearch(window.location.search) === "main") applyWindowLook(document.documentElement, loadDesktopSettings(pageEnvironment.settingsStorage));

const root = document.getElementById("root");
if (root) {
  createRoot(root, { onCaughtError: reportCaughtError }).render(
    <StrictMode>
      <AppRoot env={pageEnvironment} search={window.location.search} />
    </StrictMode>,
  );
}
