#pragma once
// Delivery of a host event to one window's page. The window shell implements it; the audio
// engine and the link handlers hold it as a shared handle. Callable from any thread: an
// implementation hands the event to the main loop and never waits for it.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orv {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // payloadJson is the event's payload, already serialised. Fails when no window has that label
  // or the window is closed.
  virtual Result<void> emit_to_window(std::string_view windowLabel, std::string_view eventName,
                                      std::string payloadJson) = 0;
};

// A copyable handle of the running application, safe to move to any thread.
using ApplicationHandle = std::shared_ptr<EventEmitter>;

}  // namespace orv
