#pragma once
// Acoustic echo canceller: a 128-tap normalised least-mean-squares adaptive filter over the
// far-end (played) signal, with a double-talk guard and a mild residual-echo scaling.
// A value-initialised canceller (EchoCanceller{}) is the fresh state; reset() returns to it.
#include <array>
#include <cstdint>

namespace orv::audio {

class EchoCanceller {
 public:
  static constexpr std::size_t kTaps = 128;

  // One near-end (microphone) sample and the far-end reference of the same instant in; the
  // echo-reduced near-end sample out.
  float process(float nearSample, float farSample);
  void reset() { *this = EchoCanceller{}; }

  // Read-only views for tests and diagnostics.
  const std::array<float, kTaps>& weights() const { return weights_; }
  const std::array<float, 2 * kTaps>& history() const { return history_; }
  std::uint64_t index() const { return index_; }
  float near_power() const { return nearPower_; }
  float far_power() const { return farPower_; }

 private:
  // Each far-end sample is stored twice (at index and index + 128), so the 128 newest always lie
  // contiguous from history_[index_] (newest) onward and neither pass has to wrap.
  std::array<float, 2 * kTaps> history_{};
  std::array<float, kTaps> weights_{};
  std::uint64_t index_ = 0;
  float nearPower_ = 0;
  float farPower_ = 0;
};

}  // namespace orv::audio
