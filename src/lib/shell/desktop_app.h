#pragma once
// The desktop application: single instance, the two windows, the host's handlers (window events,
// second starts, links, Alt+Space, the tray menu) and the set-up step. Runs the event loop on the
// calling (main) thread and answers the process's exit code.
#include "context/app_context.h"

namespace orv::shell {

int run_desktop(const context::AppContext& app, int argc, char** argv);

}  // namespace orv::shell
