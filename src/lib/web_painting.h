#pragma once
// How WebKit is asked to paint the pages. By default it paints their tiles with Skia on the GPU
// through GL. Where the only GL is a software rasterizer (Mesa's llvmpipe, softpipe or swrast, as in
// virtual machines without 3D, remote and virtual displays), that GPU painting runs a rasterizer on
// the CPU behind GL: a tall message held the page for up to 1.5 s while its tiles were painted, and
// scrolling drew fewer frames. Skia's own CPU painting does that work directly. Any machine with a
// GPU device keeps WebKit's default.
#include <span>
#include <string_view>

namespace orv {

// The environment variable that makes WebKit's processes paint with Skia on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

enum class GlDevice { kHardware, kSoftware };

// Whether an EGL extension string (names separated by spaces) holds `name` as one whole name.
bool names_extension(std::string_view extensions, std::string_view name);

// A device as its EGL extension string describes it: Mesa marks its software rasterizer with
// "EGL_MESA_device_software"; anything else counts as hardware.
GlDevice gl_device_of(std::string_view extensions);

// True when WebKit should be asked to paint on the CPU: there is at least one GL device, every one
// is a software rasterizer, and the user has not set the variable (`setting`: its value, null when
// unset; any value set is the user's choice and is left alone).
bool wants_cpu_painting(std::span<const GlDevice> devices, const char* setting);

}  // namespace orv
