/*
 * Both sinks append what they are handed to a vector under their own mutex, and the readers copy
 * that vector out under the same mutex. A test can therefore inspect a snapshot while a device
 * thread goes on reporting.
 */
#pragma once
// Sinks that remember what the engine reported, safe to call from device threads.
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/sinks.h"

namespace orv::audio::testing {

class CollectingCaptureSink final : public CaptureSink {
 public:
  void on_frame(const CapturedFrame& frame) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  }
  std::vector<CapturedFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<CapturedFrame> frames_;
};

class CollectingRenderSink final : public RenderSink {
 public:
  void on_rendered(AudioRenderedEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<AudioRenderedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<AudioRenderedEvent> events_;
};

}  // namespace orv::audio::testing
