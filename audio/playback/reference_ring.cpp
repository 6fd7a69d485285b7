/*
 * Addresses the ring by two 64-bit indexes that move forward and are reduced modulo the capacity
 * just to find a slot, so their difference is the fill. `push` stores the sample before it
 * publishes the new write index; `pop` and `clear` advance the read index by compare-and-swap and
 * start over when another thread moved it first.
 */
#include "audio/playback/reference_ring.h"

namespace orv::audio {

ReferenceRing::ReferenceRing(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), samples_(new std::atomic<float>[capacity_]) {
  for (std::size_t i = 0; i < capacity_; ++i) samples_[i].store(0.0f, std::memory_order_relaxed);
}

void ReferenceRing::push(float sample) {
  // With capacity 4, read 6 and write 10, the read index goes to 7, then slot 10 % 4 = 2, which
  // held sample 6, is overwritten.
  const std::uint64_t write = write_.load(std::memory_order_relaxed);
  std::uint64_t read = read_.load(std::memory_order_acquire);
  // Full: the oldest sample gives way (unless the reader has just taken it).
  while (write - read >= capacity_ &&
         !read_.compare_exchange_weak(read, write - capacity_ + 1, std::memory_order_acq_rel)) {
  }
  samples_[write % capacity_].store(sample, std::memory_order_release);
  write_.store(write + 1, std::memory_order_release);
}

float ReferenceRing::pop() {
  std::uint64_t read = read_.load(std::memory_order_acquire);
  for (;;) {
    if (read == write_.load(std::memory_order_acquire)) return 0.0f;
    const float sample = samples_[read % capacity_].load(std::memory_order_acquire);
    // The slot was still unwritten-over if nobody moved the read index meanwhile.
    if (read_.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel)) return sample;
  }
}

void ReferenceRing::clear() {
  std::uint64_t read = read_.load(std::memory_order_acquire);
  for (;;) {
    // Loaded afresh on each try, so a retry also drops samples pushed meanwhile.
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    if (read >= write || read_.compare_exchange_weak(read, write, std::memory_order_acq_rel)) return;
  }
}

std::size_t ReferenceRing::size() const {
  // Read index first: it never passes the write index, so the later load cannot be smaller.
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t write = write_.load(std::memory_order_acquire);
  return write > read ? static_cast<std::size_t>(write - read) : 0;
}

}  // namespace orv::audio
