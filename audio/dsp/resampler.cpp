/*
 * Stores a resampler's two rates and refuses zero for either.
 */
#include "audio/dsp/resampler.h"

#include <stdexcept>

namespace orv::audio {

Resampler::Resampler(std::uint32_t inputRateHz, std::uint32_t outputRateHz)
    : inputRateHz_(inputRateHz), outputRateHz_(outputRateHz) {
  // An input rate of 0 would keep the loop in process() from ever ending.
  if (inputRateHz == 0 || outputRateHz == 0) throw std::invalid_argument("assertion failed: input > 0 && output > 0");
}

}  // namespace orv::audio
