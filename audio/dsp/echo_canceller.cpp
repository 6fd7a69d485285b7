#include "audio/dsp/echo_canceller.h"

#include <cmath>

namespace orv::audio {

float EchoCanceller::process(float nearSample, float farSample) {
  index_ = (index_ + kTaps - 1) % kTaps;
  history_[index_] = farSample;
  history_[index_ + kTaps] = farSample;
  const float* h = history_.data() + index_;

  float y = 0.0f;
  float energy = 1e-5f;
  // Both sums run in one pass (each still in tap order) so their two dependency chains overlap.
  for (std::size_t k = 0; k < kTaps; ++k) {
    y = y + weights_[k] * h[k];
    energy = energy + h[k] * h[k];
  }

  const float e = nearSample - y;
  nearPower_ = nearPower_ + (nearSample * nearSample - nearPower_) * 0.01f;
  farPower_ = farPower_ + (energy * 0.0078125f - farPower_) * 0.01f;

  if (nearPower_ > farPower_ * 3.0f + 1e-4f) return e;  // double talk: hold the weights
  if (energy <= 1e-4f) return e;                        // far end quiet: nothing to learn from

  const float mu = (e * 0.4f) / energy;
  for (std::size_t k = 0; k < kTaps; ++k) weights_[k] = weights_[k] + h[k] * mu;

  const float ratio = std::fabs(y) / (std::fabs(e) + 0.001f);
  const float m = ratio < 1.0f ? ratio : 1.0f;
  return e * (m * -0.15f + 1.0f);
}

}  // namespace orv::audio
