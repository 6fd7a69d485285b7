/*
 * Turns percent-escaped text into bytes in one pass, then repairs the result as UTF-8.
 */
#include "common/percent_decode.h"

#include "common/utf8.h"

namespace orv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text, PlusSign plus) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == PlusSign::space) {
      bytes += ' ';
      continue;
    }
    // Both digits must lie inside the text, so a trailing "%4" stays literal. "%2B" gives 2 * 16 +
    // 11 = 43, a "+" that the space rule above no longer sees.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += c;
  }
  return utf8_lossy(bytes);
}

}  // namespace orv
