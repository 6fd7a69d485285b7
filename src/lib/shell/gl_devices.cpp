/*
 * Asks EGL which GL devices the machine has, and from that list and the current value of the
 * variable decides whether WebKit is told to paint on the CPU.
 */
#include "lib/shell/gl_devices.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>

namespace orv::shell {

std::vector<GlDevice> list_gl_devices() {
  std::vector<GlDevice> devices;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // Only the extensions EGL names may be called: a dispatch library answers any function name.
  if (client == nullptr || !names_extension(client, "EGL_EXT_device_enumeration") ||
      !names_extension(client, "EGL_EXT_device_query"))
    return devices;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  // With no buffer the first query only counts; the second fills, and the resize drops slots it
  // left unfilled, so 3 counted and 2 written gives 2.
  EGLint count = 0;
  if (!query_devices || !query_string || !query_devices(0, nullptr, &count) || count <= 0) return devices;
  std::vector<EGLDeviceEXT> found(static_cast<std::size_t>(count));
  if (!query_devices(count, found.data(), &count)) return devices;
  found.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (EGLDeviceEXT device : found) {
    // A device without an extension string still gets an entry, built from an empty one.
    const char* extensions = query_string(device, EGL_EXTENSIONS);
    devices.push_back(gl_device_of(extensions ? extensions : ""));
  }
  return devices;
}

void choose_web_painting() {
  // The last argument overwrites a value already set; when no CPU painting is wanted the variable
  // stays as it was.
  if (wants_cpu_painting(list_gl_devices(), std::getenv(kCpuPaintingVariable))) setenv(kCpuPaintingVariable, "1", 1);
}

}  // namespace orv::shell
