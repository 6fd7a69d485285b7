/*
 * Grabs Alt+Space on the X11 root window and turns raw key events into one press and one release
 * per stroke. The grabs are tested under an error trap, and the event filter is installed only
 * once they hold. Filter and object share one State, which the filter knows by raw pointer, so the
 * filter has to go before the State does.
 */
#include "lib/shell/alt_space.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <string>

namespace orv::shell {

namespace {
// A grab matches the modifier state exactly, so with Caps Lock on a plain Alt grab would miss the
// key.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
}

struct AltSpaceShortcut::State {
  GdkDisplay* gdk = nullptr;
  Display* x = nullptr;
  KeyCode key = 0;
  bool held = false;
  std::function<void(bool)> onKey;

  // Errors are ignored because this also cleans up after a grab that failed for some variants.
  void ungrab() {
    const Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned variant : kLockVariants) XUngrabKey(x, key, Mod1Mask | variant, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }
};

namespace {

GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* s = static_cast<AltSpaceShortcut::State*>(data);
  auto* event = static_cast<XEvent*>(raw);
  if ((event->type != KeyPress && event->type != KeyRelease) || event->xkey.keycode != s->key)
    return GDK_FILTER_CONTINUE;
  const bool pressed = event->type == KeyPress;
  // Alt is down for the press; the release may come after Alt was let go first, and must still
  // count, or every later press would look like a held key.
  if (pressed ? !(event->xkey.state & Mod1Mask) : !s->held) return GDK_FILTER_CONTINUE;
  // Press, press, release calls onKey with true, then false; the second press is swallowed here.
  if (pressed == s->held) return GDK_FILTER_REMOVE;  // auto-repeat of a held key
  s->held = pressed;
  if (s->onKey) s->onKey(pressed);
  return GDK_FILTER_REMOVE;
}

}  // namespace

AltSpaceShortcut::AltSpaceShortcut(std::unique_ptr<State> state) : state_(std::move(state)) {}

AltSpaceShortcut::~AltSpaceShortcut() {
  gdk_window_remove_filter(nullptr, filter, state_.get());
  state_->ungrab();
}

Result<std::unique_ptr<AltSpaceShortcut>> AltSpaceShortcut::grab(std::function<void(bool pressed)> onKey) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return fail("global shortcuts need an X11 display");
  auto state = std::make_unique<State>();
  state->gdk = gdk;
  state->x = GDK_DISPLAY_XDISPLAY(gdk);
  state->key = XKeysymToKeycode(state->x, XK_space);
  state->onKey = std::move(onKey);
  // Keycode 0 means any key to XGrabKey, so it must not get that far.
  if (state->key == 0) return fail("the keyboard has no space key");
  const Window root = DefaultRootWindow(state->x);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned variant : kLockVariants)
    XGrabKey(state->x, state->key, Mod1Mask | variant, root, False, GrabModeAsync, GrabModeAsync);
  // X11 reports errors late; this round trip brings them in while the trap is still set.
  XSync(state->x, False);
  if (const int error = gdk_x11_display_error_trap_pop(gdk); error != 0) {
    state->ungrab();
    if (error == BadAccess) return fail("Alt+Space is already taken by another program (X11 BadAccess)");
    return fail("X11 error " + std::to_string(error) + " while grabbing Alt+Space");
  }
  // Holding the key now repeats presses without releases in between, which the filter's held flag
  // relies on.
  XkbSetDetectableAutoRepeat(state->x, True, nullptr);
  gdk_window_add_filter(nullptr, filter, state.get());
  return std::unique_ptr<AltSpaceShortcut>(new AltSpaceShortcut(std::move(state)));
}

}  // namespace orv::shell
