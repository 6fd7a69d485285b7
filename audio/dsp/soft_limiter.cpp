/*
 * Tracks each sample's level in an envelope, steers a gain from it and clips the scaled result.
 */
#include "audio/dsp/soft_limiter.h"

#include <algorithm>
#include <cmath>

namespace orv::audio {

float SoftLimiter::process(float x) {
  const float d = std::fabs(x) - envelope_;
  const float rate = d > 0.0f ? 0.025f : 0.0006f;  // fast rise, slow fall
  envelope_ = d * rate + envelope_;
  const float open = std::min(envelope_ / 0.006f, 1.0f);
  const float gate = open * open;
  // An envelope of 0.149 gives 0.15 / 0.15 = 1; the added 0.001 avoids dividing by zero in
  // silence.
  const float target = std::min(3.0f, std::max(0.4f, 0.15f / (envelope_ + 0.001f)));
  gain_ = (target * gate - gain_) * 0.002f + gain_;
  return std::tanh(gain_ * x);
}

}  // namespace orv::audio
