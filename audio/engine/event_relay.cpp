/*
 * Moves capture frames and render reports off the threads that produce them and delivers both from
 * one worker thread. Frames pass through a lock-free ring and reports through a vector under the
 * mutex; each round the worker empties both, frames first, then raises the delivered counts that
 * drain waits for. The sinks share ownership of the core, so they can outlive the relay, and their
 * pushes are then ignored.
 */
#include "audio/engine/event_relay.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/playback/spsc_ring.h"

namespace orv::audio {
namespace {

// How often the worker looks for frames when nothing wakes it.
constexpr std::chrono::milliseconds kFramePollInterval{2};

}  // namespace

struct EventRelay::Core {
  Core(SharedCaptureSink captureTarget, SharedRenderSink renderTarget, std::size_t frameCapacity)
      : captureTarget(std::move(captureTarget)), renderTarget(std::move(renderTarget)), frames(frameCapacity) {
    rendered.reserve(256);
  }

  // The input callback's thread.
  void push_frame(const CapturedFrame& frame) {
    if (stopped.load(std::memory_order_acquire)) return;
    // A full ring drops the new frame and counts it, since waiting for room would hold up the
    // input callback.
    if (!frames.push(frame)) {
      dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Counted after the push, so a drain that sees the count waits for a frame already in the
    // ring. The worker is not woken; its 2 ms poll finds the frame.
    framesPushed.fetch_add(1, std::memory_order_release);
  }

  void push_rendered(AudioRenderedEvent event) {
    {
      std::lock_guard lock(mutex);
      // Checked under the mutex that run holds while setting it, so a report is either in the
      // worker's last swap or refused.
      if (stopped.load(std::memory_order_acquire)) return;
      rendered.push_back(std::move(event));
      ++renderedPushed;
    }
    wake.notify_one();
  }

  const SharedCaptureSink captureTarget;
  const SharedRenderSink renderTarget;

  // One thread may push and one may pop: the input callback pushes and only run pops.
  SpscRing<CapturedFrame> frames;
  std::atomic<std::uint64_t> framesPushed{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> stopped{false};  // no more pushes are taken

  std::mutex mutex;
  std::condition_variable wake;     // the worker: reports to deliver, or stop
  std::condition_variable drained;  // drain(): delivered caught up
  std::vector<AudioRenderedEvent> rendered;
  std::uint64_t renderedPushed = 0;
  std::uint64_t renderedDelivered = 0;
  std::uint64_t framesDelivered = 0;
  bool stopping = false;  // the worker delivers what is left, then ends
};

namespace {

class RelayCaptureSink : public CaptureSink {
 public:
  explicit RelayCaptureSink(std::shared_ptr<EventRelay::Core> core) : core_(std::move(core)) {}
  void on_frame(const CapturedFrame& frame) override { core_->push_frame(frame); }

 private:
  std::shared_ptr<EventRelay::Core> core_;
};

class RelayRenderSink : public RenderSink {
 public:
  explicit RelayRenderSink(std::shared_ptr<EventRelay::Core> core) : core_(std::move(core)) {}
  void on_rendered(AudioRenderedEvent event) override { core_->push_rendered(std::move(event)); }

 private:
  std::shared_ptr<EventRelay::Core> core_;
};

}  // namespace

// A capacity of 0 becomes 1. The worker starts running at once and uses core_, so core_ must be
// declared before worker_ in the class.
EventRelay::EventRelay(SharedCaptureSink captureTarget, SharedRenderSink renderTarget, std::size_t frameCapacity)
    : core_(std::make_shared<Core>(std::move(captureTarget), std::move(renderTarget),
                                   frameCapacity == 0 ? 1 : frameCapacity)),
      captureSink_(std::make_shared<RelayCaptureSink>(core_)),
      renderSink_(std::make_shared<RelayRenderSink>(core_)),
      worker_([this] { run(); }) {}

// The join lasts until the worker has delivered what was left, so the targets can still be called
// during destruction.
EventRelay::~EventRelay() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_one();
  worker_.join();
}

// The targets are fixed on entry, so later pushes do not prolong the wait. It must not be called
// from a target's callback, because the worker running that callback is the one that advances the
// counts.
void EventRelay::drain() {
  std::unique_lock lock(core_->mutex);
  const std::uint64_t frameTarget = core_->framesPushed.load(std::memory_order_acquire);
  const std::uint64_t renderedTarget = core_->renderedPushed;
  core_->drained.wait(lock, [&] {
    return (core_->framesDelivered >= frameTarget && core_->renderedDelivered >= renderedTarget) ||
           core_->stopped.load(std::memory_order_acquire);
  });
}

std::uint64_t EventRelay::dropped_frames() const { return core_->dropped.load(std::memory_order_relaxed); }

void EventRelay::run() {
  Core& core = *core_;
  std::vector<AudioRenderedEvent> rendered;
  rendered.reserve(256);
  std::unique_lock lock(core.mutex);
  for (;;) {
    core.wake.wait_for(lock, kFramePollInterval, [&] { return !core.rendered.empty() || core.stopping; });
    const bool last = core.stopping;
    if (last) core.stopped.store(true, std::memory_order_release);
    // The swap hands back the emptied vector with its capacity, so pushes seldom allocate, and
    // delivery can run without the lock.
    std::swap(rendered, core.rendered);
    lock.unlock();

    // Frames one at a time: the ring's room is free again as soon as a frame is taken.
    std::uint64_t frames = 0;
    CapturedFrame frame;
    while (core.frames.pop(frame)) {
      // Counted before delivery, so a target that throws cannot leave drain waiting.
      ++frames;
      try {
        if (core.captureTarget) core.captureTarget->on_frame(frame);
      } catch (...) {
        // An emission that fails is the target's own affair.
      }
    }
    for (auto& event : rendered) {
      try {
        if (core.renderTarget) core.renderTarget->on_rendered(std::move(event));
      } catch (...) {
      }
    }
    const std::uint64_t reports = rendered.size();
    rendered.clear();

    lock.lock();
    core.framesDelivered += frames;
    core.renderedDelivered += reports;
    core.drained.notify_all();
    // A push that passed the stopped check just before it was set may still have left a frame;
    // another round then takes it, and its wait returns at once because stopping is set.
    if (last && core.rendered.empty() && core.frames.size() == 0) return;
  }
}

}  // namespace orv::audio
