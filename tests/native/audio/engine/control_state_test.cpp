/*
 * Checks how ControlState derives transmitting from its flags and counts the changes in
 * transmit_epoch. Unmuted hands-free mode transmits; push-to-talk mode also needs the key held. A
 * new object already counts as transmitting, so an unmuted hands-free start leaves the epoch at 0.
 */
#include "audio/engine/control_state.h"

#include <gtest/gtest.h>

namespace orv::audio {
namespace {

TEST(ControlState, FirstHandsFreeStartKeepsEpochZero) {
  ControlState control;
  control.begin_run(false, false);
  EXPECT_EQ(control.read().transmit_epoch, 0u);
  EXPECT_TRUE(control.read().transmitting());
}

TEST(ControlState, EpochAdvancesOnlyWhenTransmittingChanges) {
  ControlState control;
  control.set_muted(true);
  control.set_muted(true);
  EXPECT_EQ(control.transmit_epoch(), 1u);
  control.set_ptt_active(true);  // hands-free: push-to-talk never changes transmitting
  control.set_ptt_active(false);
  EXPECT_EQ(control.transmit_epoch(), 1u);
  control.set_muted(false);
  EXPECT_EQ(control.transmit_epoch(), 2u);
}

TEST(ControlState, PushToTalkWhileMutedWaitsForUnmute) {
  ControlState control;
  control.begin_run(true, true);  // push-to-talk, muted: transmitting was true, now false
  EXPECT_EQ(control.transmit_epoch(), 1u);
  control.set_ptt_active(true);
  EXPECT_TRUE(control.read().ptt_active);
  EXPECT_EQ(control.transmit_epoch(), 1u);
  control.set_muted(false);
  EXPECT_TRUE(control.read().transmitting());
  EXPECT_EQ(control.transmit_epoch(), 2u);
}

TEST(ControlState, StartReleasesPushToTalk) {
  ControlState control;
  control.begin_run(true, false);
  control.set_ptt_active(true);
  EXPECT_TRUE(control.read().transmitting());
  // A second start in the same mode releases the held key, so transmission stops until it is
  // pressed again.
  control.begin_run(true, false);
  EXPECT_FALSE(control.read().ptt_active);
  EXPECT_FALSE(control.read().transmitting());
}

}  // namespace
}  // namespace orv::audio
