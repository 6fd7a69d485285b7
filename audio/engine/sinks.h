#pragma once
// Where the engine delivers what it produces. The capture sink receives every finished frame on the
// input device's thread: it must not lock, allocate or wait (the event relay's sink does none of
// them). The render sink receives every played-through chunk on the engine thread, which collects
// them from the output callback, and dropped chunks on the thread that flushed them. Neither is
// called with an engine lock held. Implementations must not throw and must not wait for the main
// thread.
#include <memory>

#include "audio/engine/records.h"

namespace orv::audio {

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual void on_frame(const CapturedFrame& frame) = 0;
};

class RenderSink {
 public:
  virtual ~RenderSink() = default;
  virtual void on_rendered(AudioRenderedEvent event) = 0;
};

using SharedCaptureSink = std::shared_ptr<CaptureSink>;
using SharedRenderSink = std::shared_ptr<RenderSink>;

}  // namespace orv::audio
