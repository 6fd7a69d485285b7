/*
 * Checks that the relay takes events on the caller's thread and hands them to the receivers on a
 * worker thread, in order. Target plays both receivers and can block the worker inside a frame
 * delivery, which lets a test fill the queue behind it. The tests read the collected events after
 * drain() or after the relay has ended.
 */
#include "audio/engine/event_relay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::audio {
namespace {

// Collects what the relay delivers; can hold the worker inside a delivery until released.
class Target : public CaptureSink, public RenderSink {
 public:
  // The frame is recorded before the wait, so it counts as delivered while the worker is held.
  // Waiting gives up the mutex, which lets wait_entered() and release() in. Without a hold the
  // wait returns at once.
  void on_frame(const CapturedFrame& frame) override {
    std::unique_lock lock(mutex_);
    seqs.push_back(frame.seq);
    threads.push_back(std::this_thread::get_id());
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
  }
  void on_rendered(AudioRenderedEvent event) override {
    std::lock_guard lock(mutex_);
    ids.push_back(event.chunkId);
  }
  // Call this before the frame is sent; a delivery that has already passed its wait is not
  // stopped.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // These lists are read without the mutex, so a test may touch them only when the worker has
  // nothing left to deliver.
  std::vector<std::uint64_t> seqs;
  std::vector<std::thread::id> threads;
  std::vector<std::string> ids;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  // Never set back, so wait_entered() can only wait for the first frame a Target receives.
  bool entered_ = false;
};

CapturedFrame frame(std::uint64_t seq) {
  CapturedFrame f;
  f.seq = seq;
  return f;
}

TEST(EventRelay, DeliversBothKindsInOrderOnItsOwnThread) {
  auto target = std::make_shared<Target>();
  {
    EventRelay relay(target, target);
    for (std::uint64_t i = 0; i < 50; ++i) {
      relay.capture_sink()->on_frame(frame(i));
      relay.render_sink()->on_rendered(AudioRenderedEvent{"c" + std::to_string(i), 0, false});
    }
    relay.drain();
    ASSERT_EQ(target->seqs.size(), 50u);
    for (std::uint64_t i = 0; i < 50; ++i) {
      EXPECT_EQ(target->seqs[i], i);
      EXPECT_EQ(target->ids[i], "c" + std::to_string(i));
      EXPECT_NE(target->threads[i], std::this_thread::get_id());
    }
  }
}

TEST(EventRelay, AStuckReceiverNeverHoldsUpTheDeviceThread) {
  auto target = std::make_shared<Target>();
  EventRelay relay(target, target, 10);
  target->hold();
  relay.capture_sink()->on_frame(frame(0));
  target->wait_entered();  // the worker now waits inside the first delivery
  // Frame 0 is already with the worker and takes no place in the queue. Frames 1 to 10 fill the
  // limit of 10 and 11 to 15 are dropped, which gives 5 dropped and 11 delivered.
  for (std::uint64_t i = 1; i <= 15; ++i) relay.capture_sink()->on_frame(frame(i));
  for (int i = 0; i < 1000; ++i) relay.render_sink()->on_rendered(AudioRenderedEvent{std::to_string(i), 0, true});
  EXPECT_EQ(relay.dropped_frames(), 5u);
  target->release();
  relay.drain();
  ASSERT_EQ(target->seqs.size(), 11u);
  EXPECT_EQ(target->seqs.back(), 10u);   // the newest frames were the ones dropped
  ASSERT_EQ(target->ids.size(), 1000u);  // reports are never dropped
  EXPECT_EQ(target->ids.back(), "999");
}

TEST(EventRelay, DeliversWhatIsPendingWhenItEnds) {
  auto target = std::make_shared<Target>();
  SharedRenderSink sink;
  {
    EventRelay relay(target, target);
    sink = relay.render_sink();
    for (int i = 0; i < 100; ++i) sink->on_rendered(AudioRenderedEvent{std::to_string(i), 0, true});
  }
  // No drain() is needed here: the destructor delivers all 100 reports before it returns.
  EXPECT_EQ(target->ids.size(), 100u);
  sink->on_rendered(AudioRenderedEvent{"late", 0, true});  // a sink that outlives the relay is harmless
  EXPECT_EQ(target->ids.size(), 100u);
}

}  // namespace
}  // namespace orv::audio
