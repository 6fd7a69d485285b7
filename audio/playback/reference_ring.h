#pragma once
// Fixed-capacity ring of the played signal at 16 kHz, filled by the output callback and read by the
// input callback. Its room is allocated once; when full, the oldest sample gives way to the newest.
// Lock-free: the writer drops the oldest sample by moving the read index with the same
// compare-and-swap the reader takes a sample with, so each sample is taken at most once and a
// slot is overwritten only after the read index has passed it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv::audio {

class ReferenceRing {
 public:
  explicit ReferenceRing(std::size_t capacity);

  // One writing thread.
  void push(float sample);
  // One reading thread: the oldest sample, removed; 0 when empty.
  float pop();
  // Any thread: drops everything written so far.
  void clear();
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::unique_ptr<std::atomic<float>[]> samples_;
  std::atomic<std::uint64_t> read_{0};   // index of the oldest sample
  std::atomic<std::uint64_t> write_{0};  // index of the next sample to write
};

}  // namespace orv::audio
