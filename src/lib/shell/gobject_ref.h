// An owned GObject reference that is released when its holder goes: for the objects the shell makes
// or is handed with a reference (`*_new`, `g_bus_get_sync`, a JavaScript value) and lets go of
// within one scope. Moves, never copies; a null holder releases nothing.
#pragma once

#include <glib-object.h>

#include <memory>

namespace orv::shell {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

}  // namespace orv::shell
