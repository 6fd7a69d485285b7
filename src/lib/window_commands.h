#pragma once
// The host's hand on its two windows and the tray: show, hide and toggle by label, the main
// window's saved bounds, and the tray's status line. Runs on the main thread only.
#include <filesystem>
#include <functional>

#include "common/result.h"
#include "lib/tray_summary.h"
#include "lib/window_background.h"
#include "lib/window_shell.h"

namespace orv {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kQuickLauncherLabel = "quick-launcher";

// Finds the data folder (creating nothing); fails with the lookup's text.
using FolderLookup = std::function<Result<std::filesystem::path>()>;

class WindowCommands {
 public:
  // `tray` may be null: no tray was built.
  WindowCommands(WindowShell& shell, TrayShell* tray, FolderLookup dataFolder);

  Result<void> show_main_window();
  Result<void> hide_quick_launcher();
  Result<void> toggle_quick_launcher();
  Result<void> save_window_bounds();
  Result<void> restore_window_bounds();
  // Paints the main window in the page's background colour and keeps it for the next start; the file
  // is written only when the colour changed.
  Result<void> save_window_background(const std::string& colour);
  // The colour the main window opens in: the kept one, or the default theme's when none is kept or
  // the file is unreadable.
  RgbColour kept_window_background() const;
  Result<void> update_tray_status(const TrayAgentSummary& summary);
  bool tray_exists() const;

  void set_tray(TrayShell* tray) { tray_ = tray; }

 private:
  WindowShell& shell_;
  TrayShell* tray_;
  FolderLookup dataFolder_;
};

}  // namespace orv
