/*
 * Carries out window and tray requests by combining desktop shell calls with small text files in
 * the data folder. A failing shell call or folder lookup ends a command that returns a Result with
 * that failure, and the steps before it stay done. Saving formats a value and replaces its file;
 * restoring reads the file and parses it again. The folder is looked up anew on each use.
 */
#include "lib/window_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "lib/app_paths.h"
#include "lib/window_bounds.h"

namespace orv {
namespace {

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Closing the file may change errno, so the read error is kept first.
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

WindowCommands::WindowCommands(WindowShell& shell, TrayShell* tray, FolderLookup dataFolder)
    : shell_(shell), tray_(tray), dataFolder_(std::move(dataFolder)) {}

Result<void> WindowCommands::show_main_window() {
  if (auto r = shell_.show(kMainLabel); !r) return r;
  if (auto r = shell_.unminimize(kMainLabel); !r) return r;
  return shell_.focus(kMainLabel);
}

Result<void> WindowCommands::hide_quick_launcher() { return shell_.hide(kQuickLauncherLabel); }

Result<void> WindowCommands::toggle_quick_launcher() {
  auto visible = shell_.is_visible(kQuickLauncherLabel);
  if (!visible) return visible.failure();
  // Visibility is the only test: a visible launcher behind other windows is hidden, not raised.
  if (visible.value()) return shell_.hide(kQuickLauncherLabel);
  if (auto r = shell_.show(kQuickLauncherLabel); !r) return r;
  return shell_.focus(kQuickLauncherLabel);
}

Result<void> WindowCommands::save_window_bounds() {
  auto minimized = shell_.is_minimized(kMainLabel);
  if (!minimized) return minimized.failure();
  if (minimized.value()) return {};  // the file keeps the placement from before
  auto position = shell_.outer_position(kMainLabel);
  if (!position) return position.failure();
  auto size = shell_.inner_size(kMainLabel);
  if (!size) return size.failure();
  // The shell is questioned before the folder is looked up or created, so a missing window leaves
  // nothing behind on disk.
  auto folder = dataFolder_();
  if (!folder) return folder.failure();
  if (auto r = create_folder(folder.value()); !r) return r;
  const WindowBounds bounds{position.value().x, position.value().y, size.value().width, size.value().height};
  return replace_file(folder.value(), kBoundsFileName, format_window_bounds(bounds));
}

Result<void> WindowCommands::restore_window_bounds() {
  if (auto r = shell_.require(kMainLabel); !r) return r;  // before the file is read
  auto folder = dataFolder_();
  if (!folder) return folder.failure();
  const std::filesystem::path file = folder.value() / kBoundsFileName;
  std::error_code error;
  (void)std::filesystem::status(file, error);
  if (error) return {};  // no file (or no readable metadata): nothing to restore
  auto text = read_whole_file(file);
  if (!text) return text.failure();
  auto bounds = parse_window_bounds(text.value());
  if (!bounds) return bounds.failure();
  auto monitors = shell_.monitors();
  if (!monitors) return monitors.failure();
  // The test uses the saved top-left corner alone. With a single 1920 wide monitor at 0, a saved x
  // of 2500 matches nothing, and the window keeps its present size and place; this counts as
  // success.
  if (!monitor_contains_point(monitors.value(), bounds.value().x, bounds.value().y)) return {};
  // Only the size is adjusted: a saved 100 by 100 is requested as 300 by 200, while the position
  // is passed on as saved. If sizing fails, the window is not moved.
  if (auto r = shell_.set_inner_size(kMainLabel, clamp_restored_size(bounds.value())); !r) return r;
  return shell_.set_outer_position(kMainLabel, {bounds.value().x, bounds.value().y});
}

Result<void> WindowCommands::save_window_background(const std::string& colour) {
  auto parsed = parse_colour(colour);
  if (!parsed) return parsed.failure();
  // Painting comes before any file work, so the new colour shows even when it cannot be kept.
  if (auto r = shell_.set_background(kMainLabel, parsed.value()); !r) return r;
  auto folder = dataFolder_();
  if (!folder) return folder.failure();
  const std::string text = format_colour(parsed.value());
  // The comparison is between texts in the formatter's own form, so "#0B0B0F" matches a kept
  // "#0b0b0f" and causes no write. A file that cannot be read counts as different and is written.
  if (auto kept = read_whole_file(folder.value() / kBackgroundFileName); kept && kept.value() == text) return {};
  if (auto r = create_folder(folder.value()); !r) return r;
  return replace_file(folder.value(), kBackgroundFileName, text);
}

RgbColour WindowCommands::kept_window_background() const {
  // A failure at any of the three steps, lookup, reading or parsing, falls through to the default,
  // so the caller always gets a usable colour.
  if (auto folder = dataFolder_())
    if (auto text = read_whole_file(folder.value() / kBackgroundFileName))
      if (auto kept = parse_colour(text.value())) return kept.value();
  return kDefaultBackground;
}

Result<void> WindowCommands::update_tray_status(const TrayAgentSummary& summary) {
  // Having no tray is a success, not an error; this check also guards the pointer used below.
  if (!tray_exists()) return {};
  const std::string text = tray_status_text(summary);
  if (auto r = tray_->set_status_text(text); !r) return r;
  return tray_->set_tooltip(text);
}

bool WindowCommands::tray_exists() const { return tray_ && tray_->exists(); }

}  // namespace orv
