#pragma once
// The inline preview of a capture: fitted into 480 x 320 and resampled by area averaging.
#include <cstdint>

#include "screenshot/image.h"

namespace orv::screenshot {

struct PreviewSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const PreviewSize&) const = default;
};

inline constexpr std::uint32_t kPreviewMaxWidth = 480;
inline constexpr std::uint32_t kPreviewMaxHeight = 320;

// r = min(480 / width, 320 / height); each side is max(1, round(side * r)), halves away from
// zero. Small pictures are enlarged until they touch the box. Width and height must be > 0.
PreviewSize preview_size(std::uint32_t width, std::uint32_t height);

// Each target pixel is the mean of the source area its footprint covers; where the footprint is
// narrower than one source pixel (enlarging) the two nearest source pixels are blended by the
// footprint's position. Keeps the channel count. Source and target sizes must be > 0.
Image resample_area(const Image& source, PreviewSize target);

}  // namespace orv::screenshot
