#pragma once
// Percent-decoding of URL parts: "%XX" is one byte, a "%" without two hex digits stays as it is,
// and the bytes are then read as UTF-8 with repairs (U+FFFD for each invalid sequence).
#include <string>
#include <string_view>

namespace orv {

// How a "+" reads: itself in a path, a space in application/x-www-form-urlencoded text.
enum class PlusSign { literal, space };

std::string percent_decode_lossy(std::string_view text, PlusSign plus = PlusSign::literal);

}  // namespace orv
