/*
 * Wraps each task in a heap copy that GLib's destroy callback frees after the run, so a queued
 * task outlives its caller's scope.
 */
#include "lib/shell/main_thread.h"

#include <glib.h>

namespace orv::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_main(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source, so a queued task runs once.
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orv::shell
