/*
 * Checks the two decisions behind CPU painting: whether a device's extension list marks it as
 * software, and whether a set of devices together with the user's setting calls for it.
 */
#include "lib/web_painting.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

constexpr const char* kMesaSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

// The extension must match as a whole word at any place in the list, so a longer name that merely
// contains it stays hardware, and so does an empty list.
TEST(WebPainting, ADeviceIsSoftwareOnlyWhenItNamesMesasSoftwareExtension) {
  const std::pair<const char*, GlDevice> cases[] = {
      {kMesaSoftware, GlDevice::kSoftware},
      {"EGL_EXT_device_drm_render_node EGL_MESA_device_software", GlDevice::kSoftware},
      {"EGL_MESA_device_software", GlDevice::kSoftware},
      {kMesaGpu, GlDevice::kHardware},
      {"EGL_NV_device_cuda EGL_EXT_device_drm", GlDevice::kHardware},
      {"", GlDevice::kHardware},
      {"EGL_MESA_device_software_x", GlDevice::kHardware},
      {"XEGL_MESA_device_software", GlDevice::kHardware},
  };
  for (const auto& [extensions, device] : cases) EXPECT_EQ(gl_device_of(extensions), device) << extensions;
}

// One hardware device is enough to say no, in either order. An empty device list also says no,
// although no device in it is hardware. Only a null setting counts as unset; an empty string is
// already a choice.
TEST(WebPainting, CpuPaintingOnlyWhereEveryDeviceIsSoftwareAndTheUserSetNothing) {
  using enum GlDevice;
  struct Case {
    std::vector<GlDevice> devices;
    const char* setting;
    bool cpu;
  };
  const Case cases[] = {
      {{kSoftware}, nullptr, true},
      {{kSoftware, kSoftware}, nullptr, true},
      {{kHardware}, nullptr, false},
      {{kSoftware, kHardware}, nullptr, false},
      {{kHardware, kSoftware}, nullptr, false},
      {{}, nullptr, false},       // EGL could not tell: WebKit is left as it is
      {{kSoftware}, "0", false},  // the user's choice stands
      {{kSoftware}, "", false},
      {{kSoftware}, "1", false},  // already asked for: nothing to set
  };
  for (const Case& c : cases)
    EXPECT_EQ(wants_cpu_painting(c.devices, c.setting), c.cpu)
        << c.devices.size() << " devices, setting " << (c.setting ? c.setting : "(unset)");
}

}  // namespace
}  // namespace orv
