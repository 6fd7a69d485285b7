/*
 * Tests the playback queue one device sample at a time: chunks go in through push_chunk(),
 * next_sample() plays them at the device rate, and collect_finished() hands out a report for each
 * chunk played through. Queued audio runs at 24 kHz and is interpolated to the device rate, and
 * what was played also goes into a 16 kHz reference ring. Expected values follow from the ratios
 * of these rates. Further tests cover flushing, the queue limit and the decoding of PCM bytes.
 */
#include "audio/playback/playback_state.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "audio/playback/pcm16.h"

namespace orv::audio {
namespace {

PlaybackChunk chunk(std::string id, std::vector<std::int16_t> samples) {
  return PlaybackChunk{std::move(id), std::move(samples)};
}

std::vector<std::int16_t> ramp(std::size_t n, std::int16_t start = 100) {
  std::vector<std::int16_t> samples(n);
  std::iota(samples.begin(), samples.end(), start);
  return samples;
}

struct Played {
  std::vector<float> out;
  std::vector<std::pair<std::size_t, AudioRenderedEvent>> reports;  // call index, record
};

// One call is one device sample. Reports are collected after every call, so the stored index names
// the exact sample that finished a chunk. The list is cleared each time, because collecting
// appends and old records would be counted again.
Played play(PlaybackState& state, std::size_t calls) {
  Played played;
  std::vector<AudioRenderedEvent> finished;
  for (std::size_t i = 0; i < calls; ++i) {
    played.out.push_back(state.next_sample());
    state.collect_finished(finished);
    for (auto& record : finished) played.reports.emplace_back(i, std::move(record));
    finished.clear();
  }
  return played;
}

TEST(PlaybackState, EmptyQueuePlaysSilenceIntoTheReference) {
  PlaybackState state(48000);
  const auto played = play(state, 300);
  for (const float v : played.out) EXPECT_EQ(v, 0.0f);
  // 300 samples at 48 kHz make 100 at the reference's 16 kHz. Silence is recorded too, so the
  // reference keeps pace with the device.
  EXPECT_EQ(state.reference_size(), 100u);
  EXPECT_EQ(state.pop_reference(), 0.0f);
}

TEST(PlaybackState, AtTheQueueRateEverySamplePlaysOnceUnchanged) {
  PlaybackState state(24000);
  ASSERT_TRUE(state.push_chunk(chunk("a", ramp(480))).ok());
  const auto played = play(state, 481);
  for (std::size_t i = 0; i < 480; ++i) EXPECT_EQ(played.out[i], static_cast<float>(100 + i) / 32768.0f);
  EXPECT_EQ(played.out[480], 0.0f);
  ASSERT_EQ(played.reports.size(), 1u);
  EXPECT_EQ(played.reports[0].first, 479u);  // the call that plays the 480th sample
  EXPECT_EQ(played.reports[0].second.chunkId, "a");
  EXPECT_EQ(played.reports[0].second.queuedMs, 0u);
  EXPECT_FALSE(played.reports[0].second.flushed);
}

TEST(PlaybackState, AtTwiceTheRateMidpointsFollowAndTheLastSampleRepeats) {
  PlaybackState state(48000);
  ASSERT_TRUE(state.push_chunk(chunk("a", {100, 200, 400})).ok());
  const auto played = play(state, 8);
  const float s = 1.0f / 32768.0f;
  // Each call moves on by half a queued sample, so every second value is a midpoint: 150 lies
  // between 100 and 200. After 400 there is no next sample, so it is repeated, and the chunk
  // counts as finished with that repeat, at index 5.
  EXPECT_EQ(played.out, (std::vector<float>{100 * s, 150 * s, 200 * s, 300 * s, 400 * s, 400 * s, 0, 0}));
  ASSERT_EQ(played.reports.size(), 1u);
  EXPECT_EQ(played.reports[0].first, 5u);
  EXPECT_EQ(state.phase(), 0u);
}

TEST(PlaybackState, ReportsCarryTheAudioStillQueuedBehind) {
  PlaybackState state(44100);
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(state.push_chunk(chunk(id, ramp(480))).ok());
  // Three chunks of 480 samples are 1440, or 2646 device samples at 44100 Hz; the 10 extra calls
  // run past the end. A chunk lasts 20 ms, so 40, 20 and 0 ms are still queued at the three
  // reports.
  const auto played = play(state, 44100 * 1440 / 24000 + 10);
  ASSERT_EQ(played.reports.size(), 3u);
  const std::uint64_t queued[] = {40, 20, 0};
  const char* ids[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(played.reports[i].second.chunkId, ids[i]);
    EXPECT_EQ(played.reports[i].second.queuedMs, queued[i]);
  }
}

TEST(PlaybackState, SingleSampleChunksInterpolateAcrossBoundaries) {
  PlaybackState state(48000);
  for (const std::int16_t v : {1000, 3000, 2000}) ASSERT_TRUE(state.push_chunk(chunk("x", {v})).ok());
  const auto played = play(state, 6);
  const float s = 1.0f / 32768.0f;
  // The second value, 2000, is the midpoint of 1000 and 3000, which belong to different chunks.
  // The first chunk is finished only after that midpoint, at index 1.
  EXPECT_EQ(played.out, (std::vector<float>{1000 * s, 2000 * s, 3000 * s, 2500 * s, 2000 * s, 2000 * s}));
  ASSERT_EQ(played.reports.size(), 3u);
  EXPECT_EQ(played.reports[0].first, 1u);
  EXPECT_EQ(played.reports[1].first, 3u);
  EXPECT_EQ(played.reports[2].first, 5u);
}

TEST(PlaybackState, AChunkAfterTheQueueRanDryStartsOnItsFirstSample) {
  PlaybackState state(44100);
  ASSERT_TRUE(state.push_chunk(chunk("a", ramp(7))).ok());
  // Seven samples last about 13 calls at 44100 Hz, so the queue has long run dry. The phase must
  // be back at 0 then, or "b" would begin between its first two samples.
  play(state, 40);
  EXPECT_EQ(state.phase(), 0u);
  ASSERT_TRUE(state.push_chunk(chunk("b", {-1234, 5})).ok());
  EXPECT_EQ(play(state, 1).out[0], -1234.0f / 32768.0f);
}

TEST(PlaybackState, FlushDropsEverythingOnceAndRestartsTheCounters) {
  PlaybackState state(48000);
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(state.push_chunk(chunk(id, ramp(100))).ok());
  // 51 calls at half a sample each pass about 25 of the 100 samples of "a", so it too is reported
  // as flushed, not as played.
  play(state, 51);  // in the middle of "a"
  const auto dropped = state.flush();
  ASSERT_EQ(dropped.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dropped[i].chunkId, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(dropped[i].queuedMs, 0u);
    EXPECT_TRUE(dropped[i].flushed);
  }
  EXPECT_EQ(state.generation(), 1u);
  EXPECT_EQ(state.queued_samples(), 0u);
  EXPECT_EQ(state.position(), 0u);
  EXPECT_EQ(state.reference_size(), 0u);
  // The dropped chunks were returned by flush(), so playing on must not report them again.
  EXPECT_TRUE(play(state, 1000).reports.empty());
  EXPECT_TRUE(state.flush().empty());
  EXPECT_EQ(state.generation(), 2u);  // also when nothing was queued
}

TEST(PlaybackState, EmptyChunksAreIgnored) {
  PlaybackState state(24000);
  // The push succeeds although nothing is queued, and no report follows for such a chunk.
  ASSERT_TRUE(state.push_chunk(chunk("empty", {})).ok());
  EXPECT_EQ(state.queued_chunks(), 0u);
  EXPECT_TRUE(play(state, 10).reports.empty());
}

TEST(PlaybackState, QueueIsBoundedToSixtySeconds) {
  PlaybackState state(24000);
  const std::vector<std::int16_t> second(24000, 1);
  for (int i = 0; i < 59; ++i) ASSERT_TRUE(state.push_chunk(chunk("s", second)).ok());
  // 59 full seconds, 23999 samples and 1 more make exactly 60 * 24000 = 1440000 samples in 61
  // chunks. The limit itself is still allowed; the next sample is refused.
  ASSERT_TRUE(state.push_chunk(chunk("last", std::vector<std::int16_t>(23999, 1))).ok());
  ASSERT_TRUE(state.push_chunk(chunk("one", {1})).ok());
  const auto refused = state.push_chunk(chunk("over", {1}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "playback queue full: at most 60 s of audio can wait to be played");
  EXPECT_EQ(state.queued_chunks(), 61u);
  EXPECT_EQ(state.queued_samples(), kMaxQueuedSamples);
  // At 24000 Hz one call uses up exactly one queued sample.
  play(state, 1);  // one sample played: room for one more
  EXPECT_TRUE(state.push_chunk(chunk("fits", {1})).ok());
}

TEST(PlaybackState, ReferenceRingKeepsTheNewest4096At16kHz) {
  PlaybackState state(16000);
  std::vector<std::int16_t> samples(5000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
  ASSERT_TRUE(state.push_chunk(chunk("a", samples)).ok());
  play(state, 6000);  // 6000 device samples at 16 kHz: 9000 queue samples passed, then silence
  // One reference value is stored per call, so 6000 were written and the first 1904 were
  // overwritten.
  EXPECT_EQ(state.reference_size(), 4096u);
  // 16 kHz device rate: the reference holds exactly what was played, the oldest first.
  const float oldest = state.pop_reference();
  // The oldest value kept comes from call 1904, at queue position 1904 * 1.5 = 2856, and is
  // positive. A ring that kept the first values instead would return sample 0 here, which is 0.
  EXPECT_GT(oldest, 0.0f);
  EXPECT_EQ(state.reference_size(), 4095u);
}

TEST(PlaybackState, RefusesAZeroDeviceRate) { EXPECT_THROW(PlaybackState(0), std::invalid_argument); }

TEST(Pcm16, LittleEndianPairsBecomeSignedSamples) {
  // The low byte comes first: 00 80 is 0x8000, which is -32768. The ninth byte has no partner and
  // is dropped without an error.
  const std::uint8_t bytes[] = {0x01, 0x00, 0xff, 0xff, 0x00, 0x80, 0xff, 0x7f, 0x42};
  EXPECT_EQ(pcm16le_to_samples(bytes), (std::vector<std::int16_t>{1, -1, -32768, 32767}));
}

}  // namespace
}  // namespace orv::audio
