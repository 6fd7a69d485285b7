#pragma once
// The host services ("plugin:" commands) this host provides to the page, beyond the permission
// check: writing clipboard text, the open-file dialog and moving the calling window by the pointer,
// here, on the main thread. Those that block (the update check) have a row in the command table and
// run on the worker pool. Other admitted keys are answered as not provided.
#include <string_view>

#include <gtk/gtk.h>

#include "fs_stream/read_scope.h"
#include "lib/command_payload.h"
#include "lib/dispatcher.h"

namespace orv::shell {

// Answers the call and returns true when this host provides `key`. `parent` is the calling
// window, for dialogs; the files the user picks in the open dialog are added to `grants`.
bool run_host_service(std::string_view key, GtkWindow* parent, const CommandPayload& payload, const ReplySink& reply,
                      fs_stream::ReadGrants& grants);

}  // namespace orv::shell
