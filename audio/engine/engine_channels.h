#pragma once
// The two channels between AudioEngine and its engine thread. The start reply carries one
// message per run: the run's playback state (streams playing) or an error text (nothing open).
// The starting side waits for it with a time limit; if it gives up, the reply slot is marked
// abandoned and the engine thread, whenever it gets that far, closes what it opened instead of
// replying. The stop signal tells the engine thread to tear the run down.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "audio/playback/playback_state.h"

namespace orv::audio {

class StartReplySlot {
 public:
  enum class Outcome { ready, failed, ended_without_reply, timed_out };
  struct Received {
    Outcome outcome = Outcome::ended_without_reply;
    SharedPlayback playback;
    std::string error;
  };

  // Engine thread side. send_ready answers false when the starting side has given up.
  bool send_ready(SharedPlayback playback);
  void send_error(std::string text);
  // Called once as the engine thread ends, whether it replied or not.
  void thread_ended();
  bool abandoned() const;

  // Starting side: the reply, or timed_out once the limit passes (the slot is then abandoned).
  Received wait(std::chrono::milliseconds limit);
  bool has_thread_ended() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Received> reply_;
  bool abandoned_ = false;
  bool ended_ = false;
};

class StopSignal {
 public:
  void send();
  // True once the stop was sent; false when the limit passed first.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
};

}  // namespace orv::audio
