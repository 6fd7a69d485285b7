#pragma once
// Fixed-capacity ring of the played signal at 16 kHz. Its room is allocated once; when full, the
// oldest sample gives way to the newest.
#include <cstddef>
#include <vector>

namespace orv::audio {

class ReferenceRing {
 public:
  explicit ReferenceRing(std::size_t capacity);

  void push(float sample);
  // The oldest sample, removed; 0 when empty.
  float pop();
  void clear() { head_ = size_ = 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return samples_.size(); }

 private:
  std::vector<float> samples_;
  std::size_t head_ = 0;  // position of the oldest sample
  std::size_t size_ = 0;
};

}  // namespace orv::audio
