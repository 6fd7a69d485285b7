#pragma once
// The tray icon over libayatana-appindicator. There is no tooltip there: the status text goes to
// the disabled first menu entry and to the indicator's title. Without a tray host on the session
// bus (no StatusNotifierWatcher) the tray counts as unavailable. An icon the host does not list a
// moment after the start is registered with it again (the library can miss its own start).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/window_shell.h"

namespace orv::shell {

class IndicatorTray : public TrayShell {
 public:
  using MenuHandler = std::function<void(std::string_view itemId)>;

  // Builds the icon "orv" with its menu. `iconPng` (the application icon) is written to
  // `iconFolder` for the indicator to load; without it the icon has no image.
  static Result<std::unique_ptr<IndicatorTray>> create(const std::optional<std::vector<std::uint8_t>>& iconPng,
                                                       const std::filesystem::path& iconFolder, MenuHandler onMenu);
  ~IndicatorTray() override;

  bool exists() const override { return true; }
  Result<void> set_status_text(const std::string& text) override;
  Result<void> set_tooltip(const std::string& text) override;

  struct Parts;

 private:
  explicit IndicatorTray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Whether a tray host (StatusNotifierWatcher) is on the session bus; fails with the reason.
Result<void> tray_host_present();

}  // namespace orv::shell
