// Base64 as the page sends it: only the canonical form decodes, so a decoded text encodes back to
// itself; and any bytes survive encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = orv::decode_base64(text); decoded && orv::encode_base64(decoded.value()) != text) __builtin_trap();
  auto again = orv::decode_base64(orv::encode_base64(std::span<const std::uint8_t>(data, size)));
  if (!again || again.value() != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
  return 0;
}
