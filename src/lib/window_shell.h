#pragma once
// What the window and tray operations need of the desktop shell: window requests by label and the
// tray's status entry. Positions and sizes are physical pixels. The GTK shell implements it; tests
// use a fake.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv {

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A monitor's whole rectangle (not its work area).
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> minimize(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<bool> is_minimized(std::string_view label) = 0;
  virtual Result<WindowPosition> outer_position(std::string_view label) = 0;
  virtual Result<WindowSize> inner_size(std::string_view label) = 0;
  virtual Result<void> set_inner_size(std::string_view label, WindowSize size) = 0;
  virtual Result<void> set_outer_position(std::string_view label, WindowPosition position) = 0;
  virtual Result<std::vector<MonitorRect>> monitors() = 0;
};

class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // Whether the tray icon exists (it was built and a tray host shows it).
  virtual bool exists() const = 0;
  // The disabled first menu entry.
  virtual Result<void> set_status_text(const std::string& text) = 0;
  // The icon's tooltip (the indicator's title where no tooltip exists).
  virtual Result<void> set_tooltip(const std::string& text) = 0;
};

}  // namespace orv
