#include "lib/window_background.h"

#include <charconv>

namespace orv {

std::string format_colour(RgbColour colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t part : {colour.red, colour.green, colour.blue}) {
    text += kDigits[part >> 4];
    text += kDigits[part & 0xf];
  }
  return text;
}

Result<RgbColour> parse_colour(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return fail("expected a colour #rrggbb");
  const std::string_view core = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  std::uint32_t rgb = 0;
  // Six hex digits and nothing else: from_chars takes no sign or prefix for an unsigned number.
  const char* end = core.data() + core.size();
  if (core.size() != 7 || core[0] != '#' || std::from_chars(core.data() + 1, end, rgb, 16).ptr != end)
    return fail("expected a colour #rrggbb");
  return RgbColour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                   static_cast<std::uint8_t>(rgb)};
}

RgbColour text_colour_on(RgbColour background) {
  // Relative luminance by the sRGB weights, on the 0..255 scale, without the gamma curve: enough to
  // tell the themes' dark backgrounds from their light ones.
  const int luminance = (2126 * background.red + 7152 * background.green + 722 * background.blue) / 10000;
  return luminance < 128 ? RgbColour{0xf2, 0xf0, 0xec} : RgbColour{0x11, 0x14, 0x18};
}

}  // namespace orv
