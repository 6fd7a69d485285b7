#pragma once
// Standard base64 (A-Z a-z 0-9 + /, "=" padding), the one codec of the host. Encoding always
// pads; decoding accepts only the canonical form and names the first fault it finds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orv {

std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);
// Appends the encoding to `out` (no intermediate text).
void append_base64(std::string_view bytes, std::string& out);

// Fault texts: "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}.", "Invalid padding".
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace orv
