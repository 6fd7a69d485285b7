/*
 * Pins the figures of a synthetic echo test that needs no audio device: the same duration must
 * give the same bits in every run. It also covers zero and overlong durations, and the loopback
 * result built on these figures.
 */
#include "audio/playback/echo_self_test.h"

#include <gtest/gtest.h>

#include <bit>

namespace orv::audio {
namespace {

TEST(EchoSelfTest, OneSecondGivesTheKnownFiguresEveryRun) {
  const auto first = echo_self_test(1000);
  const auto second = echo_self_test(1000);
  // Comparing the bits is stricter than comparing floats, which treats 0.0 and -0.0 as equal.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(first.inputRms), std::bit_cast<std::uint32_t>(second.inputRms));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(first.aecAttenuationDb),
            std::bit_cast<std::uint32_t>(second.aecAttenuationDb));
  // If these wide checks pass and the exact ones below fail, only the rounding has changed, not
  // the result as such.
  EXPECT_NEAR(first.inputRms, 0.1331f, 0.00005f);
  EXPECT_NEAR(first.aecAttenuationDb, 46.2f, 0.05f);
  // The exact single-precision results: a change of evaluation order or contraction shows here.
  EXPECT_EQ(first.inputRms, 0.133132696f);
  EXPECT_EQ(first.aecAttenuationDb, 46.2154083f);
}

TEST(EchoSelfTest, ZeroDurationGivesZeros) {
  const auto figures = echo_self_test(0);
  EXPECT_EQ(figures.inputRms, 0.0f);
  EXPECT_EQ(figures.aecAttenuationDb, 0.0f);
}

TEST(EchoSelfTest, DurationIsCappedAtTenSeconds) {
  const auto capped = echo_self_test(10000);
  const auto beyond = echo_self_test(60000);
  EXPECT_EQ(capped.inputRms, beyond.inputRms);
  EXPECT_EQ(capped.aecAttenuationDb, beyond.aecAttenuationDb);
  // Shows that the duration does change the figure, so the equality above comes from the cap.
  EXPECT_NE(capped.aecAttenuationDb, echo_self_test(1000).aecAttenuationDb);
}

TEST(EchoSelfTest, LoopbackResultIsOkOnlyWithDevices) {
  const auto none = loopback_test_result(0);
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.synthetic);
  // The same value as for 1000 ms above.
  EXPECT_EQ(none.inputRms, 0.133132696f);  // computed even without devices
  EXPECT_EQ(
      to_json(none).dump(),
      R"({"aecAttenuationDb":46.21540832519531,"devicesFound":0,"inputRms":0.1331326961517334,"ok":false,"synthetic":true})");
  EXPECT_TRUE(loopback_test_result(3).ok);
}

}  // namespace
}  // namespace orv::audio
