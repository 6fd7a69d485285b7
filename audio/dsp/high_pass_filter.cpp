/*
 * Filters samples one by one, carrying two state values between calls.
 */
#include "audio/dsp/high_pass_filter.h"

namespace orv::audio {

float HighPassFilter::process(float x) {
  const float y = b0_ * x + s1_;
  // Needs the old s2_, so it must run before the next line.
  s1_ = (s2_ - (b0_ + b0_) * x) - a1_ * y;
  s2_ = b0_ * x - a2_ * y;
  return y;
}

}  // namespace orv::audio
