/*
 * Computes the preview size that fits the box and resamples a picture to it in two passes, first
 * along the rows and then along the columns. axis_taps prepares the weights for one axis, and
 * resample_area applies them to the samples. The intermediate picture stays in float, so values
 * are rounded to bytes only once, at the end.
 */
#include "screenshot/preview.h"

#include <algorithm>
#include <cmath>

namespace orv::screenshot {
namespace {

// The source pixels and weights that make up one target pixel along one axis.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> axis_taps(std::uint32_t sourceLength, std::uint32_t targetLength) {
  std::vector<Taps> taps(targetLength);
  const double scale = static_cast<double>(sourceLength) / targetLength;
  for (std::uint32_t i = 0; i < targetLength; ++i) {
    Taps& tap = taps[i];
    if (scale >= 1.0) {
      // Shrinking: the footprint [i*scale, (i+1)*scale) covers whole and partial source pixels.
      const double begin = i * scale;
      // The cap keeps floating-point error in the product from reaching beyond the last source
      // pixel.
      const double end = std::min<double>((i + 1) * scale, sourceLength);
      tap.first = static_cast<std::uint32_t>(begin);
      const auto last = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(end)), sourceLength);
      for (std::uint32_t s = tap.first; s < last; ++s) {
        const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
        tap.weights.push_back(static_cast<float>(covered / scale));
      }
    } else {
      // Enlarging: blend the two source pixels around the footprint's centre.
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(sourceLength - 1));
      tap.first = static_cast<std::uint32_t>(centre);
      const double fraction = centre - tap.first;
      tap.weights.push_back(static_cast<float>(1.0 - fraction));
      // At the last source pixel there is no neighbour to read, and its fraction is 0 anyway.
      if (tap.first + 1 < sourceLength) tap.weights.push_back(static_cast<float>(fraction));
    }
    // Makes the weights sum to 1 again after rounding to float, so an even area keeps its
    // brightness.
    float total = 0;
    for (float w : tap.weights) total += w;
    for (float& w : tap.weights) w /= total;
  }
  return taps;
}

}  // namespace

// 1920 x 1080 gives r = 0.25 and 480 x 270. For 10000 x 5, r is 0.048 and the height rounds to 0,
// which the lower bound raises to 1.
PreviewSize preview_size(std::uint32_t width, std::uint32_t height) {
  const double r =
      std::min(static_cast<double>(kPreviewMaxWidth) / width, static_cast<double>(kPreviewMaxHeight) / height);
  const auto side = [r](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * r)));
  };
  return {side(width), side(height)};
}

Image resample_area(const Image& source, PreviewSize target) {
  const std::uint32_t channels = source.channels;
  // The weights depend only on the position along one axis, so each set is built once and shared
  // by all rows or columns.
  const auto columns = axis_taps(source.width, target.width);
  const auto rows = axis_taps(source.height, target.height);

  // Horizontal pass: every source row shrunk or stretched to the target width.
  std::vector<float> between(std::size_t{source.height} * target.width * channels);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.samples.data() + y * source.row_bytes();
    float* out = between.data() + std::size_t{y} * target.width * channels;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const Taps& tap = columns[x];
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < tap.weights.size(); ++k) sum += tap.weights[k] * in[(tap.first + k) * channels + c];
        out[x * channels + c] = sum;
      }
    }
  }

  // Vertical pass into the target.
  Image preview{target.width, target.height, channels, {}};
  preview.samples.resize(std::size_t{target.height} * preview.row_bytes());
  const std::size_t stride = std::size_t{target.width} * channels;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const Taps& tap = rows[y];
    std::uint8_t* out = preview.samples.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < tap.weights.size(); ++k)
        sum += tap.weights[k] * between[(tap.first + k) * stride + i];
      // Float error can push a white area slightly past 255; without the clamp the cast could wrap
      // to black.
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return preview;
}

}  // namespace orv::screenshot
