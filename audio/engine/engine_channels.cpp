/*
 * Passes the start reply and the stop request between two threads, each as state under a mutex
 * with a condition variable. Since the state stays set, a message sent before the other side waits
 * is not lost.
 */
#include "audio/engine/engine_channels.h"

namespace orv::audio {

bool StartReplySlot::send_ready(SharedPlayback playback) {
  std::lock_guard lock(mutex_);
  // The first reply wins; a second one, or one after the time limit, is refused.
  if (abandoned_ || reply_) return false;
  reply_ = Received{Outcome::ready, std::move(playback), {}};
  changed_.notify_all();
  return true;
}

void StartReplySlot::send_error(std::string text) {
  std::lock_guard lock(mutex_);
  if (abandoned_ || reply_) return;
  reply_ = Received{Outcome::failed, nullptr, std::move(text)};
  changed_.notify_all();
}

void StartReplySlot::thread_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool StartReplySlot::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

StartReplySlot::Received StartReplySlot::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return reply_.has_value() || ended_; });
  // Checked before ended_, so a reply still counts when the thread has ended since.
  if (reply_) return std::move(*reply_);
  if (ended_) return Received{Outcome::ended_without_reply, nullptr, {}};
  // Set under the lock that send_ready takes, so a reply is either received here or refused there.
  abandoned_ = true;
  return Received{Outcome::timed_out, nullptr, {}};
}

bool StartReplySlot::has_thread_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void StopSignal::send() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  changed_.notify_all();
}

bool StopSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return stop_; });
}

}  // namespace orv::audio
