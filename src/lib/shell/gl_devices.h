#pragma once
// The machine's GL devices as EGL lists them, and the painting WebKit is asked for from them.
#include <vector>

#include "lib/web_painting.h"

namespace orv::shell {

// Every device EGL can enumerate (no display is opened and no driver set up, a few milliseconds);
// empty where EGL cannot enumerate devices.
std::vector<GlDevice> list_gl_devices();

// Sets kCpuPaintingVariable to "1" when `wants_cpu_painting` says so for this machine. Call before
// GTK starts its threads and before any web context exists: WebKit's processes read the variable
// from the environment they inherit.
void choose_web_painting();

}  // namespace orv::shell
