#pragma once
// Hands what the engine produces over to a worker thread of its own, which passes it on to the
// real sinks (those serialise the records and emit them to the window). Records of each kind keep
// their order.
//
// Frames come from the input callback: a frame push takes no lock, allocates nothing and never
// waits; it copies the frame into a fixed-capacity single-producer ring, which the worker looks at
// every few milliseconds. Frames are live audio: if the worker falls more than frameCapacity frames
// behind (the receiving side is stuck), newer frames are dropped and counted rather than piling up.
// Rendered reports come from threads that may block (the engine thread, the commands): they are
// queued under a lock and wake the worker, and are never dropped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "audio/engine/sinks.h"

namespace orv::audio {

class EventRelay {
 public:
  static constexpr std::size_t kDefaultFrameCapacity = 500;  // 10 s of frames

  EventRelay(SharedCaptureSink captureTarget, SharedRenderSink renderTarget,
             std::size_t frameCapacity = kDefaultFrameCapacity);
  // Delivers everything pushed so far, then ends the worker. Pushes that arrive later are discarded.
  ~EventRelay();
  EventRelay(const EventRelay&) = delete;
  EventRelay& operator=(const EventRelay&) = delete;

  // The sinks to give the capture and render callbacks (and the flush): they push into this relay.
  SharedCaptureSink capture_sink() const { return captureSink_; }
  SharedRenderSink render_sink() const { return renderSink_; }

  // Waits until everything pushed before the call has been delivered to the targets.
  void drain();
  std::uint64_t dropped_frames() const;

  struct Core;

 private:
  void run();

  std::shared_ptr<Core> core_;
  SharedCaptureSink captureSink_;
  SharedRenderSink renderSink_;
  std::thread worker_;
};

}  // namespace orv::audio
