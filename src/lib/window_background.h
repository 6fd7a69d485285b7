#pragma once
// The main window's first colour, background.txt in the data folder: the page's background colour
// as "#rrggbb". The page reports it whenever its theme changes; the next start paints the window in
// it before the page has drawn anything, so a dark theme never opens on a light frame.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orv {

struct RgbColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const RgbColour&) const = default;
};

inline constexpr const char* kBackgroundFileName = "background.txt";

// The default theme's background, used until the page has reported one.
inline constexpr RgbColour kDefaultBackground{0x0b, 0x0b, 0x0f};

// Lower-case "#rrggbb".
std::string format_colour(RgbColour colour);

// Exactly "#" and six hexadecimal digits (either case), white space allowed around them; fails with
// "expected a colour #rrggbb".
Result<RgbColour> parse_colour(std::string_view text);

// A text colour that reads on `background`: near white on a dark colour, near black on a light one.
RgbColour text_colour_on(RgbColour background);

}  // namespace orv
