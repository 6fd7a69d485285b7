#pragma once
// UTF-8 helpers for texts that come from the file system (paths are bytes on Linux).
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The number of UTF-16 code units the (valid UTF-8) text takes.
std::size_t utf16_length(std::string_view utf8);

}  // namespace orv
