#pragma once
// What the window and tray operations need of the desktop shell: window requests by label and the
// tray's status entry. Positions and sizes are physical pixels. The GTK shell implements it; tests
// use a fake.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/window_background.h"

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

// A non-virtual front: every request by label first checks that the window exists ("missing
// window {label}" otherwise), so an implementation's *_impl hooks only see labels it has.
class WindowShell {
 public:
  virtual ~WindowShell() = default;
  bool has_window(std::string_view label) const { return has_window_impl(label); }
  // Fails with "missing window {label}" when there is no such window.
  Result<void> require(std::string_view label) const {
    if (!has_window_impl(label)) return fail("missing window " + std::string(label));
    return {};
  }
  Result<void> show(std::string_view label) { return with(label, &WindowShell::show_impl); }
  Result<void> hide(std::string_view label) { return with(label, &WindowShell::hide_impl); }
  Result<void> minimize(std::string_view label) { return with(label, &WindowShell::minimize_impl); }
  Result<void> unminimize(std::string_view label) { return with(label, &WindowShell::unminimize_impl); }
  Result<void> focus(std::string_view label) { return with(label, &WindowShell::focus_impl); }
  Result<bool> is_visible(std::string_view label) { return with(label, &WindowShell::is_visible_impl); }
  Result<bool> is_minimized(std::string_view label) { return with(label, &WindowShell::is_minimized_impl); }
  Result<WindowPosition> outer_position(std::string_view label) {
    return with(label, &WindowShell::outer_position_impl);
  }
  Result<WindowSize> inner_size(std::string_view label) { return with(label, &WindowShell::inner_size_impl); }
  Result<void> set_inner_size(std::string_view label, WindowSize size) {
    return with(label, &WindowShell::set_inner_size_impl, size);
  }
  Result<void> set_outer_position(std::string_view label, WindowPosition position) {
    return with(label, &WindowShell::set_outer_position_impl, position);
  }
  // The colour the window shows wherever its page has not drawn (before the page's first frame).
  Result<void> set_background(std::string_view label, RgbColour colour) {
    return with(label, &WindowShell::set_background_impl, colour);
  }
  Result<std::vector<MonitorRect>> monitors() { return monitors_impl(); }

 private:
  template <class T, class... Args>
  Result<T> with(std::string_view label, Result<T> (WindowShell::*impl)(std::string_view, Args...), Args... args) {
    if (auto present = require(label); !present) return present.failure();
    return (this->*impl)(label, args...);
  }

  virtual bool has_window_impl(std::string_view label) const = 0;
  virtual Result<void> show_impl(std::string_view label) = 0;
  virtual Result<void> hide_impl(std::string_view label) = 0;
  virtual Result<void> minimize_impl(std::string_view label) = 0;
  virtual Result<void> unminimize_impl(std::string_view label) = 0;
  virtual Result<void> focus_impl(std::string_view label) = 0;
  virtual Result<bool> is_visible_impl(std::string_view label) = 0;
  virtual Result<bool> is_minimized_impl(std::string_view label) = 0;
  virtual Result<WindowPosition> outer_position_impl(std::string_view label) = 0;
  virtual Result<WindowSize> inner_size_impl(std::string_view label) = 0;
  virtual Result<void> set_inner_size_impl(std::string_view label, WindowSize size) = 0;
  virtual Result<void> set_outer_position_impl(std::string_view label, WindowPosition position) = 0;
  virtual Result<void> set_background_impl(std::string_view label, RgbColour colour) = 0;
  virtual Result<std::vector<MonitorRect>> monitors_impl() = 0;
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
