/*
 * Stands in for the window side: it stores each emitted event, or returns an error while refusal
 * is switched on. One mutex guards both the flag and the list, because events come from a worker
 * thread while the test reads them.
 */
#pragma once
// An event emitter that records every event, or refuses them all.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/event_emitter.h"

namespace orv::testing {

struct EmittedEvent {
  std::string window;
  std::string name;
  std::string payload;
};

class RecordingEmitter final : public EventEmitter {
 public:
  Result<void> emit_to_window(std::string_view windowLabel, std::string_view eventName,
                              std::string payloadJson) override {
    std::lock_guard lock(mutex_);
    // A refused event is not recorded, so named() shows only what was delivered.
    if (refuse_) return fail("window closed");
    events_.push_back({std::string(windowLabel), std::string(eventName), std::move(payloadJson)});
    return {};
  }
  void refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<EmittedEvent> named(std::string_view name) const {
    std::vector<EmittedEvent> out;
    // events() takes the lock and returns a copy. Locking here as well would deadlock, since
    // std::mutex is not recursive.
    for (auto& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  std::vector<EmittedEvent> events_;
};

}  // namespace orv::testing
