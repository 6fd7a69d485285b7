#pragma once
// Counts what a device callback must never do: allocate or free memory, or take a lock. The fake
// device layer marks every data callback with a CallbackScope; the test executable's own global
// allocation functions and pthread_mutex_lock count the calls made inside
// one, on whichever thread. ThreadSanitizer intercepts the same functions, so a sanitised build
// counts nothing (realtime_counting() is false there); its own run checks the threads instead.
#include <cstdint>

namespace orv::audio::testing {

class CallbackScope {
 public:
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

struct RealtimeCounts {
  std::uint64_t callbacks = 0;    // data callbacks run
  std::uint64_t allocations = 0;  // inside them
  std::uint64_t frees = 0;
  std::uint64_t locks = 0;
};

RealtimeCounts realtime_counts();
bool realtime_counting();

}  // namespace orv::audio::testing
