/*
 * Tallies the heap calls and mutex locks made while a thread is inside a device callback.
 * CallbackScope raises a per-thread depth for as long as it lives; the replaced operator new,
 * operator delete and pthread_mutex_lock report to the note functions, which add to an atomic
 * counter only while that depth is above zero. realtime_counts() reads totals that are not reset
 * here, so the cost of one stretch of work is the difference between two readings.
 */
#include "audio/support/realtime_probe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace orv::audio::testing {
namespace {

// Per thread, so a callback on one thread does not make another thread's allocations count. It is
// a depth, not a flag, so nested scopes keep counting until the outermost one ends.
thread_local int callbackDepth = 0;
std::atomic<std::uint64_t> callbacks{0};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::uint64_t> locks{0};

}  // namespace

CallbackScope::CallbackScope() {
  ++callbackDepth;
  callbacks.fetch_add(1, std::memory_order_relaxed);
}

CallbackScope::~CallbackScope() { --callbackDepth; }

// Four separate loads: a reading taken while callbacks run can mix counts from slightly different
// moments.
RealtimeCounts realtime_counts() { return {callbacks.load(), allocations.load(), frees.load(), locks.load()}; }

#if defined(__SANITIZE_THREAD__)
bool realtime_counting() { return false; }
#else
bool realtime_counting() { return true; }

void note_allocation() {
  if (callbackDepth > 0) allocations.fetch_add(1, std::memory_order_relaxed);
}
// Deleting a null pointer releases nothing, so it is not counted.
void note_free(void* p) {
  if (p && callbackDepth > 0) frees.fetch_add(1, std::memory_order_relaxed);
}
void note_lock() {
  if (callbackDepth > 0) locks.fetch_add(1, std::memory_order_relaxed);
}
#endif

}  // namespace orv::audio::testing

#if !defined(__SANITIZE_THREAD__)
namespace probe = orv::audio::testing;

// The global allocation functions of the test executable.
void* operator new(std::size_t size) {
  probe::note_allocation();
  // malloc(0) may return null, which would look like exhaustion here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  probe::note_allocation();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
  probe::note_allocation();
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100 bytes
  // at 64 become 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept {
  probe::note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// Memory from aligned_alloc is released with free like any other, so the aligned forms can share
// the plain delete.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

// Mutex acquisitions (std::mutex and every other blocking lock): the executable's definition takes
// the place of the C library's, which it looks up once (the look-up itself takes no such lock).
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // Constant-initialised, so no initialisation guard runs inside the lock function. Two threads
  // may both find it null; they then store the same address.
  static std::atomic<Lock> real{nullptr};
  Lock lock = real.load(std::memory_order_acquire);
  if (!lock) {
    lock = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    real.store(lock, std::memory_order_release);
  }
  probe::note_lock();
  return lock(mutex);
}
#endif
