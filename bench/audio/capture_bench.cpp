// Cost of one 20 ms capture frame, as a share of its 20 ms real-time budget ("budget_percent":
// 1 means the work takes 1 % of the time the audio lasts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "audio/dsp/echo_canceller.h"
#include "audio/dsp/high_pass_filter.h"
#include "audio/dsp/soft_limiter.h"
#include "audio/engine/capture.h"
#include "audio/engine/render.h"

namespace orv::audio {
namespace {

constexpr double kFrameSeconds = 0.020;

// Time of the whole measured loop against the audio it processed.
class BudgetClock {
 public:
  BudgetClock() : start_(std::chrono::steady_clock::now()) {}
  void report(benchmark::State& state) const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    const double audioSeconds = static_cast<double>(state.iterations()) * kFrameSeconds;
    state.counters["budget_percent"] = audioSeconds > 0 ? 100.0 * elapsed.count() / audioSeconds : 0.0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> samples(n);
  for (auto& s : samples) s = dist(random);
  return samples;
}

// 320 samples at 16 kHz through canceller, high-pass filter and limiter, with a far end that keeps
// the canceller adapting on every sample (its costliest path).
void BM_CaptureChainFrame(benchmark::State& state) {
  const auto far = noise(16000, 1, 0.3f);
  std::vector<float> nearSamples(far.size());
  for (std::size_t i = 0; i < far.size(); ++i) nearSamples[i] = 0.5f * far[(i + far.size() - 5) % far.size()];
  EchoCanceller canceller;
  HighPassFilter highPass;
  SoftLimiter limiter;
  std::size_t t = 0;
  const BudgetClock budget;
  for (auto _ : state) {
    float acc = 0;
    for (std::size_t i = 0; i < 320; ++i, t = (t + 1) % far.size()) {
      float z = canceller.process(nearSamples[t], far[t]);
      z = highPass.process(z);
      acc += limiter.process(z);
    }
    benchmark::DoNotOptimize(acc);
  }
  budget.report(state);
}
BENCHMARK(BM_CaptureChainFrame);

class NullCaptureSink : public CaptureSink {
 public:
  void on_frame(const CapturedFrame& frame) override { benchmark::DoNotOptimize(frame.seq); }
};

// The whole input callback for 20 ms of a 48 kHz stereo float device (conversion, mix, resampling,
// reference from the lock-free ring, the chain, framing and levels), with the output callback
// playing 20 ms beside it so the reference is real.
void BM_CaptureCallback48kStereo(benchmark::State& state) {
  auto control = std::make_shared<ControlState>();
  auto playback = std::make_shared<PlaybackState>(48000);
  RenderState render(playback, 2);
  std::vector<AudioRenderedEvent> played;
  CaptureState capture({48000, 2, 40}, control, playback, std::make_shared<NullCaptureSink>());
  std::vector<std::int16_t> chunk(24000 * 5);
  std::mt19937 random(2);
  for (auto& s : chunk) s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-9000, 9000)(random));
  const auto mic = noise(960 * 2, 3, 0.2f);
  std::vector<float> out(960 * 2);
  const BudgetClock budget;
  for (auto _ : state) {
    if (playback->queued_samples() < 24000) std::ignore = playback->push_chunk({"c", chunk});
    render.on_buffer(std::span<float>(out));
    playback->collect_finished(played);
    played.clear();
    capture.on_buffer(std::span<const float>(mic));
  }
  budget.report(state);
}
BENCHMARK(BM_CaptureCallback48kStereo);

}  // namespace
}  // namespace orv::audio
