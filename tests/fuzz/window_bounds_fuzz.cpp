// bounds.json as found on disk: whatever reads as bounds writes back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/window_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bounds = orv::parse_window_bounds(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!bounds) return 0;
  auto again = orv::parse_window_bounds(orv::format_window_bounds(bounds.value()));
  if (!again || !(again.value() == bounds.value())) __builtin_trap();
  (void)orv::clamp_restored_size(bounds.value());
  return 0;
}
