/*
 * Checks the gate that holds events for a window until its page listens. An offer returns what may
 * be delivered now, so an empty result means the event was queued, and listen returns the queue.
 */
#include "lib/page_events.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

std::vector<std::string> names(const std::vector<PageEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.event + " " + e.payloadJson);
  return out;
}

TEST(PageEventGate, EventsWaitUntilThePageListensThenArriveOnceInOrder) {
  PageEventGate gate;
  EXPECT_TRUE(gate.offer("main", {"orv://deep-link", "\"orv://pair?t=1\""}).empty());
  EXPECT_TRUE(gate.offer("main", {"orv://live-voice", "null"}).empty());
  // This event stays in the launcher's own queue and must not show up when main listens.
  EXPECT_TRUE(gate.offer("quick-launcher", {"x", "1"}).empty());
  EXPECT_EQ(names(gate.listen("main")),
            (std::vector<std::string>{"orv://deep-link \"orv://pair?t=1\"", "orv://live-voice null"}));
  EXPECT_TRUE(gate.listen("main").empty());  // nothing twice
  EXPECT_EQ(names(gate.offer("main", {"e", "2"})), (std::vector<std::string>{"e 2"}));
  EXPECT_TRUE(gate.listening("main"));
  EXPECT_FALSE(gate.listening("quick-launcher"));
}

// A reset puts a window that was already listening back to waiting, so events for the new page are
// queued again.
TEST(PageEventGate, ANewLoadWaitsForItsOwnSignal) {
  PageEventGate gate;
  gate.listen("main");
  gate.page_reset("main");
  EXPECT_TRUE(gate.offer("main", {"e", "1"}).empty());
  EXPECT_EQ(names(gate.listen("main")), (std::vector<std::string>{"e 1"}));
}

}  // namespace
}  // namespace orv
