#include "audio/playback/reference_ring.h"

namespace orv::audio {

ReferenceRing::ReferenceRing(std::size_t capacity) : samples_(capacity == 0 ? 1 : capacity) {}

void ReferenceRing::push(float sample) {
  if (size_ == samples_.size()) {
    head_ = (head_ + 1) % samples_.size();
    --size_;
  }
  samples_[(head_ + size_) % samples_.size()] = sample;
  ++size_;
}

float ReferenceRing::pop() {
  if (size_ == 0) return 0.0f;
  const float sample = samples_[head_];
  head_ = (head_ + 1) % samples_.size();
  --size_;
  return sample;
}

}  // namespace orv::audio
