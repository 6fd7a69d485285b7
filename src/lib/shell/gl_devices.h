#pragma once
// The machine's GL devices as EGL lists them, and the painting WebKit is asked for from them.
#include <vector>

#include "lib/web_painting.h"

namespace orv::shell {

// Every device EGL can enumerate (no display is opened and no driver set up, a few milliseconds);
// empty where EGL cannot enumerate devices.
std::vector<GlDevice> list_gl_devices();

// Sets each of kSoftwareGlVariables to "1" when `wants_software_gl_setting` says so for this
// machine. Call before GTK starts its threads and before any web context exists: WebKit's
// processes read the variables from the environment they inherit.
void choose_web_painting();

}  // namespace orv::shell
