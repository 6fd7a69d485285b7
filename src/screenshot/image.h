#pragma once
// An 8-bit-per-sample picture, rows top to bottom, samples interleaved (1 to 4 channels).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::screenshot {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;  // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
  std::vector<std::uint8_t> samples;

  std::size_t row_bytes() const { return std::size_t{width} * channels; }
};

}  // namespace orv::screenshot
