#pragma once
// A fixed-capacity queue between exactly one producing and one consuming thread, without locks:
// its room is allocated once, push and pop never wait and never allocate. The device callbacks use
// it to hand work to and from the other threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace orv::audio {

template <class T>
class SpscRing {
 public:
  // Room for `capacity` items (at least one).
  explicit SpscRing(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  // Producer: false (nothing changed) when the ring is full.
  bool push(const T& item) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == slots_.size()) return false;
    slots_[tail % slots_.size()] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer: the oldest item, or null when empty. Valid until the next pop.
  const T* front() const {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head % slots_.size()];
  }
  // Consumer: takes the oldest item into `out`; false when empty.
  bool pop(T& out) {
    const T* item = front();
    if (!item) return false;
    out = *item;
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }

  // Either side; exact only when the other side is idle.
  std::size_t size() const {
    return static_cast<std::size_t>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
  }
  std::size_t capacity() const { return slots_.size(); }

 private:
  std::vector<T> slots_;
  alignas(64) std::atomic<std::uint64_t> head_{0};  // next to pop; written by the consumer
  alignas(64) std::atomic<std::uint64_t> tail_{0};  // next to fill; written by the producer
};

}  // namespace orv::audio
