/*
 * Stands in for the desktop's windows and tray, keeping their state in plain fields that a test
 * sets up and inspects. Window changes run through act, which logs the request, may refuse it, and
 * only then alters the stored window. Queries read the same state directly, so they leave no log
 * entry and cannot be refused.
 */
#pragma once
// An in-memory desktop shell for the window and tray operations.
#include <map>
#include <string>
#include <vector>

#include "lib/window_shell.h"

namespace orv::testing {

// The three flags are independent: showing a window leaves it minimized if it was, and focusing it
// does not make it visible.
struct FakeWindow {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  WindowPosition position;
  WindowSize size;
};

class FakeShell : public WindowShell {
 public:
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<MonitorRect> screens{{0, 0, 1920, 1080}};
  std::map<std::string, RgbColour, std::less<>> backgrounds;  // by window label, once set
  // Entries are the request name, a space and the label, such as "show main", in call order.
  std::vector<std::string> requests;
  std::string refuse;  // a request name that fails with "refused"

  // The label must already be a key in windows, because the result of find is dereferenced
  // unchecked.
  FakeWindow& w(std::string_view label) { return windows.find(label)->second; }

 private:
  bool has_window_impl(std::string_view label) const override { return windows.contains(label); }
  Result<void> show_impl(std::string_view l) override {
    return act("show", l, [](FakeWindow& w) { w.visible = true; });
  }
  Result<void> hide_impl(std::string_view l) override {
    // Hiding also drops the focus, so a window shown again stays unfocused until a focus request.
    return act("hide", l, [](FakeWindow& w) {
      w.visible = false;
      w.focused = false;
    });
  }
  Result<void> minimize_impl(std::string_view l) override {
    return act("minimize", l, [](FakeWindow& w) { w.minimized = true; });
  }
  Result<void> unminimize_impl(std::string_view l) override {
    return act("unminimize", l, [](FakeWindow& w) { w.minimized = false; });
  }
  Result<void> focus_impl(std::string_view l) override {
    return act("focus", l, [](FakeWindow& w) { w.focused = true; });
  }
  Result<bool> is_visible_impl(std::string_view l) override { return w(l).visible; }
  Result<bool> is_minimized_impl(std::string_view l) override { return w(l).minimized; }
  Result<WindowPosition> outer_position_impl(std::string_view l) override { return w(l).position; }
  Result<WindowSize> inner_size_impl(std::string_view l) override { return w(l).size; }
  Result<void> set_inner_size_impl(std::string_view l, WindowSize s) override {
    return act("set_inner_size", l, [s](FakeWindow& w) { w.size = s; });
  }
  Result<void> set_outer_position_impl(std::string_view l, WindowPosition p) override {
    return act("set_outer_position", l, [p](FakeWindow& w) { w.position = p; });
  }
  Result<void> set_background_impl(std::string_view l, RgbColour c) override {
    // The colour is kept by label outside FakeWindow. Capturing the view l is sound because act
    // runs the lambda before it returns.
    return act("set_background", l, [this, l, c](FakeWindow&) { backgrounds[std::string(l)] = c; });
  }
  Result<std::vector<MonitorRect>> monitors_impl() override { return screens; }

  template <class F>
  Result<void> act(const std::string& name, std::string_view label, F change) {
    // Logged before the refusal check, so a refused request still shows up in requests while the
    // window stays as it was.
    requests.push_back(name + " " + std::string(label));
    if (refuse == name) return fail("refused");
    change(w(label));
    return {};
  }
};

// The setters store their text whatever present says; that flag only drives exists().
class FakeTray : public TrayShell {
 public:
  bool present = true;
  std::string status = "Orv Desktop — нет агентов";
  std::string tooltip = "Orv Desktop";
  bool exists() const override { return present; }
  Result<void> set_status_text(const std::string& t) override {
    status = t;
    return {};
  }
  Result<void> set_tooltip(const std::string& t) override {
    tooltip = t;
    return {};
  }
};

}  // namespace orv::testing
