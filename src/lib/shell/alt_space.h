#pragma once
// The system-wide Alt+Space shortcut: an X11 key grab on the root window (with the Caps Lock and
// Num Lock variants). Displays other than X11 report the shortcut as unavailable.
#include <functional>
#include <memory>

#include "common/result.h"

namespace orv::shell {

class AltSpaceShortcut {
 public:
  // `onKey(true)` on press, `onKey(false)` on release; a key held down presses once.
  static Result<std::unique_ptr<AltSpaceShortcut>> grab(std::function<void(bool pressed)> onKey);
  ~AltSpaceShortcut();

  struct State;

 private:
  explicit AltSpaceShortcut(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orv::shell
