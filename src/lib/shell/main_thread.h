#pragma once
// Handing work to the main loop (the default GLib main context) from any thread.
#include <functional>

namespace orv::shell {

// Runs `task` on the main loop: at once when called there, otherwise queued without waiting.
void run_on_main(std::function<void()> task);
bool on_main_thread();

}  // namespace orv::shell
