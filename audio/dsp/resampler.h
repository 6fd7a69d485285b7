#pragma once
// Sample-rate conversion by linear interpolation between neighbouring input samples, with an
// integer phase so that the emission pattern is exact for any pair of rates.
#include <cstdint>

namespace orv::audio {

class Resampler {
 public:
  // Both rates must be greater than zero; a zero rate throws std::invalid_argument.
  Resampler(std::uint32_t inputRateHz, std::uint32_t outputRateHz);

  // Takes one input sample and hands zero or more output samples, in order, to emit(float).
  template <class Emit>
  void process(float x, Emit&& emit) {
    const float p = hasPrev_ ? prev_ : x;
    prev_ = x;
    hasPrev_ = true;
    phase_ += outputRateHz_;
    while (phase_ >= inputRateHz_) {
      phase_ -= inputRateHz_;
      // Each output lies at the fraction phase/outputRate back from the current input.
      emit(((static_cast<float>(phase_) * (p - x)) / static_cast<float>(outputRateHz_)) + x);
    }
  }

 private:
  bool hasPrev_ = false;
  float prev_ = 0;
  std::uint64_t phase_ = 0;  // in steps of 1/(inputRate * outputRate) s
  std::uint32_t inputRateHz_;
  std::uint32_t outputRateHz_;
};

}  // namespace orv::audio
