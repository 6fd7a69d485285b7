// The two lock-free rings between the device callbacks and the other threads, each with a writer
// and a reader on threads of their own (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "audio/playback/reference_ring.h"
#include "audio/playback/spsc_ring.h"

namespace orv::audio {
namespace {

TEST(Rings, SpscRingHandsOverEveryItemOnceInOrderAndRefusesWhenFull) {
  SpscRing<std::uint64_t> ring(3);
  for (std::uint64_t i = 1; i <= 3; ++i) EXPECT_TRUE(ring.push(i));
  EXPECT_FALSE(ring.push(4));
  std::uint64_t item = 0;
  ASSERT_TRUE(ring.pop(item));
  EXPECT_EQ(item, 1u);
  EXPECT_TRUE(ring.push(4));

  SpscRing<std::uint64_t> threaded(16);
  constexpr std::uint64_t kCount = 50000;
  std::thread producer([&] {
    for (std::uint64_t i = 1; i <= kCount;)
      if (threaded.push(i)) ++i;
  });
  std::uint64_t expected = 1;
  while (expected <= kCount) {
    if (threaded.pop(item)) {
      ASSERT_EQ(item, expected);
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(threaded.size(), 0u);
}

TEST(Rings, ReferenceRingDropsTheOldestAndNeverHandsASampleOutTwice) {
  ReferenceRing ring(4);
  for (int i = 1; i <= 6; ++i) ring.push(static_cast<float>(i));
  EXPECT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring.pop(), 3.0f);
  ring.clear();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.pop(), 0.0f);

  // A writer much faster than the reader: the ring overflows all the time. What the reader gets
  // is strictly increasing (each sample at most once, in order), and never older than the ring allows.
  ReferenceRing threaded(64);
  constexpr int kCount = 100000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kCount; ++i) threaded.push(static_cast<float>(i));
    done = true;
  });
  float last = 0.0f;
  std::uint64_t taken = 0;
  while (!done.load() || threaded.size() > 0) {
    const float sample = threaded.pop();
    if (sample == 0.0f) continue;
    ASSERT_GT(sample, last);
    last = sample;
    ++taken;
  }
  writer.join();
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(last, static_cast<float>(kCount));
}

}  // namespace
}  // namespace orv::audio
