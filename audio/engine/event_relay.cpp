#include "audio/engine/event_relay.h"

#include <utility>

namespace orv::audio {

struct EventRelay::Core {
  Core(SharedCaptureSink captureTarget, SharedRenderSink renderTarget, std::size_t frameCapacity)
      : captureTarget(std::move(captureTarget)), renderTarget(std::move(renderTarget)), frames(frameCapacity) {
    rendered.reserve(256);
  }

  void push_frame(const CapturedFrame& frame) {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      if (frameCount == frames.size()) {
        ++dropped;
        return;
      }
      frames[(frameHead + frameCount) % frames.size()] = frame;
      ++frameCount;
      ++pushed;
    }
    wake.notify_one();
  }

  void push_rendered(AudioRenderedEvent event) {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      rendered.push_back(std::move(event));
      ++pushed;
    }
    wake.notify_one();
  }

  const SharedCaptureSink captureTarget;
  const SharedRenderSink renderTarget;

  std::mutex mutex;
  std::condition_variable wake;     // the worker: something to deliver, or stop
  std::condition_variable drained;  // drain(): delivered caught up
  std::vector<CapturedFrame> frames;  // ring with fixed room
  std::size_t frameHead = 0;
  std::size_t frameCount = 0;
  std::vector<AudioRenderedEvent> rendered;
  std::uint64_t pushed = 0;
  std::uint64_t delivered = 0;
  std::uint64_t dropped = 0;
  bool stopping = false;  // the worker delivers what is left, then ends
  bool stopped = false;   // no more pushes are taken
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

EventRelay::EventRelay(SharedCaptureSink captureTarget, SharedRenderSink renderTarget, std::size_t frameCapacity)
    : core_(std::make_shared<Core>(std::move(captureTarget), std::move(renderTarget),
                                   frameCapacity == 0 ? 1 : frameCapacity)),
      captureSink_(std::make_shared<RelayCaptureSink>(core_)),
      renderSink_(std::make_shared<RelayRenderSink>(core_)),
      worker_([this] { run(); }) {}

EventRelay::~EventRelay() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_one();
  worker_.join();
}

void EventRelay::drain() {
  std::unique_lock lock(core_->mutex);
  const std::uint64_t target = core_->pushed;
  core_->drained.wait(lock, [&] { return core_->delivered >= target || core_->stopped; });
}

std::uint64_t EventRelay::dropped_frames() const {
  std::lock_guard lock(core_->mutex);
  return core_->dropped;
}

void EventRelay::run() {
  Core& core = *core_;
  std::vector<CapturedFrame> frames;
  frames.reserve(core.frames.size());
  std::vector<AudioRenderedEvent> rendered;
  rendered.reserve(256);
  std::unique_lock lock(core.mutex);
  for (;;) {
    core.wake.wait(lock, [&] { return core.frameCount > 0 || !core.rendered.empty() || core.stopping; });
    const bool last = core.stopping;
    if (last) core.stopped = true;
    // Take everything waiting in one go; the device threads keep pushing meanwhile.
    for (; core.frameCount > 0; --core.frameCount) {
      frames.push_back(core.frames[core.frameHead]);
      core.frameHead = (core.frameHead + 1) % core.frames.size();
    }
    std::swap(rendered, core.rendered);
    lock.unlock();

    for (const auto& frame : frames) {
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
    const std::uint64_t count = frames.size() + rendered.size();
    frames.clear();
    rendered.clear();

    lock.lock();
    core.delivered += count;
    core.drained.notify_all();
    if (last && core.frameCount == 0 && core.rendered.empty()) return;
  }
}

}  // namespace orv::audio
