#pragma once
// Hands what the device callbacks produce over to a worker thread of its own, which passes it on
// to the real sinks (those serialise the records and emit them to the window). A device thread
// never waits for the worker or the main thread: a push takes a short lock, copies the record into
// room reserved beforehand and wakes the worker. Records of each kind keep their order.
//
// Frames are live audio: if the worker falls more than frameCapacity frames behind (the receiving
// side is stuck), newer frames are dropped and counted rather than piling up. Rendered reports are
// never dropped: every queued chunk is reported exactly once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
