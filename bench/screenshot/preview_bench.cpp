// The capture's preview path: area-averaged resampling into 480 x 320 and the preview's PNG.
#include <benchmark/benchmark.h>

#include "screenshot/png_codec.h"
#include "screenshot/preview.h"

namespace {

using orv::screenshot::Image;

// A repeatable picture with three 8-bit samples per pixel. The i / 4096 term shifts the pattern,
// which would otherwise repeat every 256 samples: sample 0 is 0, sample 4096 is 28673, stored as
// 1.
Image screen(std::uint32_t width, std::uint32_t height) {
  Image image{width, height, 3, {}};
  image.samples.resize(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return image;
}

void BM_ResamplePreview(benchmark::State& state) {
  const Image source = screen(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  const auto target = orv::screenshot::preview_size(source.width, source.height);
  for (auto _ : state) benchmark::DoNotOptimize(orv::screenshot::resample_area(source, target));
  state.SetLabel(std::to_string(target.width) + "x" + std::to_string(target.height));
}
// The arguments are the source's width and height; 300 x 200 covers a source already smaller than
// the 480 x 320 preview.
BENCHMARK(BM_ResamplePreview)->Args({1920, 1080})->Args({3840, 2160})->Args({300, 200})->Unit(benchmark::kMillisecond);

void BM_EncodePreviewPng(benchmark::State& state) {
  const Image source = screen(1920, 1080);
  // Resampled before the loop, so the PNG encoding is timed alone.
  const Image preview = orv::screenshot::resample_area(source, orv::screenshot::preview_size(1920, 1080));
  for (auto _ : state) benchmark::DoNotOptimize(orv::screenshot::encode_png(preview));
}
BENCHMARK(BM_EncodePreviewPng)->Unit(benchmark::kMillisecond);

}  // namespace
