#include "screenshot/preview.h"

#include <gtest/gtest.h>

namespace orv::screenshot {
namespace {

TEST(PreviewSize, FitsInto480By320WithHalvesRoundedAway) {
  struct Case {
    std::uint32_t width, height, expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {1920, 1080, 480, 270}, {3840, 1080, 480, 135}, {3440, 1440, 480, 201}, {1280, 1024, 400, 320},
      {1024, 768, 427, 320},  {1080, 1920, 180, 320}, {480, 320, 480, 320},   {300, 200, 480, 320},
      {1, 1, 320, 320},       {100000, 1, 480, 1},    {1, 100000, 1, 320},    {960, 641, 479, 320},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview_size(c.width, c.height), (PreviewSize{c.expectedWidth, c.expectedHeight}))
        << c.width << "x" << c.height;
  }
}

Image filled(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  Image image{width, height, channels, {}};
  image.samples.resize(std::size_t{width} * height * channels);
  return image;
}

TEST(ResampleArea, ShrinkingAveragesTheCoveredArea) {
  // A 4x2 RGB checker of black and white columns shrunk to 2x1: every target pixel covers one
  // black and one white column in both rows, so all samples are the mean.
  Image source = filled(4, 2, 3);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) source.samples[(y * 4 + x) * 3 + c] = (x % 2) ? 255 : 0;
  const Image preview = resample_area(source, {2, 1});
  ASSERT_EQ(preview.samples.size(), 6u);
  for (auto sample : preview.samples) EXPECT_EQ(sample, 128);
}

TEST(ResampleArea, FractionalFootprintsWeighPartialPixels) {
  // Three gray pixels 0, 90, 180 into two: the first covers 0 fully and half of 90 -> 30; the
  // second half of 90 and all of 180 -> 150.
  Image source = filled(3, 1, 1);
  source.samples = {0, 90, 180};
  const Image preview = resample_area(source, {2, 1});
  EXPECT_EQ(preview.samples, (std::vector<std::uint8_t>{30, 150}));
}

TEST(ResampleArea, EnlargingBlendsNeighboursAndKeepsEdges) {
  Image source = filled(2, 1, 1);
  source.samples = {0, 200};
  const Image preview = resample_area(source, {4, 1});
  // Centres at -0.25 (clamped), 0.25, 0.75, 1.25 (clamped) in source pixels.
  EXPECT_EQ(preview.samples, (std::vector<std::uint8_t>{0, 50, 150, 200}));
}

TEST(ResampleArea, KeepsTheChannelCountAndAUniformColour) {
  for (std::uint32_t channels = 1; channels <= 4; ++channels) {
    Image source = filled(37, 23, channels);
    for (std::size_t i = 0; i < source.samples.size(); ++i)
      source.samples[i] = static_cast<std::uint8_t>(40 + i % channels * 50);
    for (PreviewSize target : {PreviewSize{5, 3}, PreviewSize{480, 298}, PreviewSize{1, 1}}) {
      const Image preview = resample_area(source, target);
      EXPECT_EQ(preview.channels, channels);
      ASSERT_EQ(preview.samples.size(), std::size_t{target.width} * target.height * channels);
      for (std::size_t i = 0; i < preview.samples.size(); ++i) ASSERT_EQ(preview.samples[i], 40 + i % channels * 50);
    }
  }
}

}  // namespace
}  // namespace orv::screenshot
