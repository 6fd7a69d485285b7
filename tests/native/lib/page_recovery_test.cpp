/*
 * Checks how a window's page is recovered after it ends: a reload at first, or the surface when
 * the end follows the previous one too closely. Times are passed in as milliseconds, so no test
 * has to wait, and each window keeps its own last end.
 */
#include "lib/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

struct EndCase {
  const char* name;
  std::vector<std::int64_t> endsMs;  // the ends of one window's page, in order
  PageRecoveryStep last;             // what the last end asks for
};

// The limit itself is outside the window: a gap of window - 1 shows the surface, a gap of exactly
// window reloads. In the case with ends at 0, window - 1 and 2 * window - 2, both gaps are window
// - 1, so the last end still counts as a repeat. A clock going from 50'000 to 10'000 gives a
// negative gap, which must not count as one.
TEST(PageRecovery, AnEndReloadsUnlessItFollowsTheLastWithinTheRepeatWindow) {
  constexpr std::int64_t window = PageRecovery::kRepeatWindowMs;
  const EndCase cases[] = {
      {"first end", {5'000}, PageRecoveryStep::Reload},
      {"second end soon after", {5'000, 9'000}, PageRecoveryStep::ShowSurface},
      {"second end at the same moment", {5'000, 5'000}, PageRecoveryStep::ShowSurface},
      {"second end just inside the window", {5'000, 5'000 + window - 1}, PageRecoveryStep::ShowSurface},
      {"second end once the window has passed", {5'000, 5'000 + window}, PageRecoveryStep::Reload},
      {"a late end, then one soon after it",
       {5'000, 5'000 + 2 * window, 5'000 + 2 * window + 1'000},
       PageRecoveryStep::ShowSurface},
      {"each end is measured from the one before, not the first",
       {0, window - 1, 2 * window - 2},
       PageRecoveryStep::ShowSurface},
      {"a clock that went back reloads", {50'000, 10'000}, PageRecoveryStep::Reload},
  };
  for (const auto& c : cases) {
    PageRecovery recovery;
    PageRecoveryStep step = PageRecoveryStep::Reload;
    for (const std::int64_t at : c.endsMs) step = recovery.page_ended("main", at);
    EXPECT_EQ(step, c.last) << c.name;
    // The latest end is recorded whichever step was asked for, even when the clock went back.
    EXPECT_EQ(recovery.last_end_ms("main"), c.endsMs.back()) << c.name;
  }
}

TEST(PageRecovery, EachWindowCountsItsOwnEnds) {
  PageRecovery recovery;
  EXPECT_EQ(recovery.page_ended("main", 1'000), PageRecoveryStep::Reload);
  EXPECT_EQ(recovery.page_ended("quick-launcher", 2'000), PageRecoveryStep::Reload);
  EXPECT_EQ(recovery.page_ended("quick-launcher", 3'000), PageRecoveryStep::ShowSurface);
  // The launcher's ends in between do not matter: main's own gap is exactly the window, so it
  // reloads.
  EXPECT_EQ(recovery.page_ended("main", 1'000 + PageRecovery::kRepeatWindowMs), PageRecoveryStep::Reload);
  EXPECT_EQ(recovery.last_end_ms("nowhere"), std::nullopt);
}

TEST(PageRecovery, TheRestartEventNamesTheReason) {
  const std::pair<PageEnd, const char*> cases[] = {{PageEnd::Crashed, R"({"reason":"crashed"})"},
                                                   {PageEnd::MemoryLimit, R"({"reason":"memory"})"},
                                                   {PageEnd::Terminated, R"({"reason":"terminated"})"}};
  for (const auto& [end, payload] : cases) EXPECT_EQ(page_restart_payload(end), payload);
}

}  // namespace
}  // namespace orv
