/*
 * Decides from the devices' EGL extension strings and the user's setting whether to ask for CPU
 * painting.
 */
#include "lib/web_painting.h"

#include <algorithm>

namespace orv {

bool names_extension(std::string_view extensions, std::string_view name) {
  for (;;) {
    const std::size_t space = extensions.find(' ');
    // Whole pieces are compared, so "EGL_A" does not match "EGL_A_b".
    if (extensions.substr(0, space) == name) return !name.empty();
    if (space == std::string_view::npos) return false;
    extensions.remove_prefix(space + 1);
  }
}

GlDevice gl_device_of(std::string_view extensions) {
  return names_extension(extensions, "EGL_MESA_device_software") ? GlDevice::kSoftware : GlDevice::kHardware;
}

bool wants_cpu_painting(std::span<const GlDevice> devices, const char* setting) {
  // The empty list needs its own test, because all_of is true for no devices.
  if (setting != nullptr || devices.empty()) return false;
  return std::ranges::all_of(devices, [](GlDevice device) { return device == GlDevice::kSoftware; });
}

}  // namespace orv
