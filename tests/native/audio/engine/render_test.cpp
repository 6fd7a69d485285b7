/*
 * Tests the output side: the conversion of float samples to device formats, and RenderState
 * filling device buffers from a shared PlaybackState. Chunks are queued on the playback,
 * on_buffer() consumes them as the device callback would, and the finished ones are fetched
 * afterwards by reports(). Most cases pick a device rate of 24000, where one queued sample is used
 * per frame, or 48000, where each lasts two frames.
 */
#include "audio/engine/render.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "audio/engine/sample_convert.h"

namespace orv::audio {
namespace {

struct RenderFixture {
  explicit RenderFixture(std::uint32_t rate, std::uint32_t channels)
      : playback(std::make_shared<PlaybackState>(rate)), render(playback, channels) {}
  void queue(std::string id, std::vector<std::int16_t> samples) {
    ASSERT_TRUE(playback->push_chunk(PlaybackChunk{std::move(id), std::move(samples)}).ok());
  }
  // The reports the collecting side takes after the buffers so far.
  const std::vector<AudioRenderedEvent>& reports() {
    playback->collect_finished(events);
    return events;
  }
  // Must stay declared before render: members are built in this order, and render is constructed
  // from playback.
  SharedPlayback playback;
  RenderState render;
  std::vector<AudioRenderedEvent> events;
};

TEST(RenderConversion, WritesEachFormatAsTheTableSays) {
  // One step of a 16-bit sample, so 32767 * s is the largest 16-bit value as a float.
  const float s = 1.0f / 32768.0f;
  struct Case {
    float v;
    std::int32_t i32;
    std::int16_t i16;
    std::uint16_t u16;
  };
  // The scale is 2^31 for i32 and 2^15 for i16; u16 is the i16 value plus 32768. For example, 1.5
  // * s gives 98304 in i32, is cut to 1 in i16 and becomes 32769 in u16.
  const Case cases[] = {
      {0.0f, 0, 0, 32768},
      {0.5f, 1073741824, 16384, 49152},
      {-1.0f, std::numeric_limits<std::int32_t>::min(), -32768, 0},
      {32767 * s, 2147418112, 32767, 65535},
      {1.0f, std::numeric_limits<std::int32_t>::max(), 32767, 65535},  // saturated, clamped
      {1.5f * s, 98304, 1, 32769},                                     // truncated toward zero
      {-1.5f * s, -98304, -1, 32767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_float_sample<double>(c.v), static_cast<double>(c.v));
    EXPECT_EQ(from_float_sample<float>(c.v), c.v);
    EXPECT_EQ(from_float_sample<std::int32_t>(c.v), c.i32) << c.v;
    EXPECT_EQ(from_float_sample<std::int16_t>(c.v), c.i16) << c.v;
    EXPECT_EQ(from_float_sample<std::uint16_t>(c.v), c.u16) << c.v;
  }
}

TEST(Render, EmptyQueueWritesSilenceInEveryFormat) {
  RenderFixture f(48000, 2);
  // The buffers start at 1, so a sample that on_buffer() left untouched would be noticed.
  std::vector<double> f64(64, 1);
  std::vector<float> f32(64, 1);
  std::vector<std::int32_t> i32(64, 1);
  std::vector<std::int16_t> i16(64, 1);
  std::vector<std::uint16_t> u16(64, 1);
  f.render.on_buffer(SampleFormat::F64, f64.data(), f64.size());
  f.render.on_buffer(SampleFormat::F32, f32.data(), f32.size());
  f.render.on_buffer(SampleFormat::I32, i32.data(), i32.size());
  f.render.on_buffer(SampleFormat::I16, i16.data(), i16.size());
  f.render.on_buffer(SampleFormat::U16, u16.data(), u16.size());
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(f64[i], 0.0);
    EXPECT_EQ(f32[i], 0.0f);
    EXPECT_EQ(i32[i], 0);
    EXPECT_EQ(i16[i], 0);
    // Unsigned samples have their zero level in the middle of the range, so silence is 32768 and
    // not 0.
    EXPECT_EQ(u16[i], 32768);
  }
}

TEST(Render, EveryChannelOfAFrameGetsTheSameSample) {
  RenderFixture f(24000, 2);
  std::vector<std::int16_t> samples(600);
  std::iota(samples.begin(), samples.end(), 1);
  f.queue("a", samples);
  // 1024 values are 512 stereo frames. Each frame takes one sample from the queue, not one per
  // channel, so 88 of the 600 remain.
  std::vector<std::int16_t> buffer(1024);
  f.render.on_buffer(std::span(buffer));
  for (std::size_t frame = 0; frame < 512; ++frame) {
    EXPECT_EQ(buffer[2 * frame], static_cast<std::int16_t>(frame + 1));
    EXPECT_EQ(buffer[2 * frame + 1], static_cast<std::int16_t>(frame + 1));
  }
  EXPECT_EQ(f.playback->queued_samples(), 600u - 512u);
}

TEST(Render, AnIncompleteLastFrameGetsASampleOfItsOwn) {
  RenderFixture f(24000, 2);
  std::vector<std::int16_t> samples(600);
  std::iota(samples.begin(), samples.end(), 1);
  f.queue("a", samples);
  // 1025 values are 512 full stereo frames and one value over. That value takes the 513th sample,
  // so 87 remain.
  std::vector<float> buffer(1025);
  f.render.on_buffer(std::span(buffer));
  EXPECT_EQ(buffer[1022], 512.0f / 32768.0f);
  EXPECT_EQ(buffer[1023], 512.0f / 32768.0f);
  EXPECT_EQ(buffer[1024], 513.0f / 32768.0f);
  EXPECT_EQ(f.playback->queued_samples(), 600u - 513u);
}

TEST(Render, ChunksPlayedThroughInABufferAreCollectedAfterIt) {
  RenderFixture f(48000, 1);
  f.queue("a", std::vector<std::int16_t>(240, 5));
  f.queue("b", std::vector<std::int16_t>(240, 6));
  // At 48000 the 240 samples of a chunk fill exactly these 480 mono frames. "a" therefore ends
  // with the first buffer, while the 10 ms of "b" are still queued.
  std::vector<std::uint16_t> buffer(480);
  f.render.on_buffer(std::span(buffer));
  ASSERT_EQ(f.reports().size(), 1u);
  EXPECT_EQ(f.events[0].chunkId, "a");
  EXPECT_EQ(f.events[0].queuedMs, 10u);
  f.render.on_buffer(std::span(buffer));
  ASSERT_EQ(f.reports().size(), 2u);
  EXPECT_EQ(f.events[1].chunkId, "b");
  EXPECT_EQ(f.events[1].queuedMs, 0u);
  EXPECT_FALSE(f.events[1].flushed);
  EXPECT_EQ(buffer.back(), 32768 + 6);  // the last sample is played twice at twice the rate
  f.render.on_buffer(std::span(buffer));
  EXPECT_EQ(buffer.front(), 32768);  // then silence
  EXPECT_EQ(f.reports().size(), 2u);
}

TEST(Render, AChunkPlayedThroughAndFlushedAtOnceIsReportedOnce) {
  RenderFixture f(24000, 1);
  f.queue("a", std::vector<std::int16_t>(100, 5));
  f.queue("b", std::vector<std::int16_t>(100, 6));
  std::vector<float> buffer(100);
  f.render.on_buffer(std::span(buffer));  // "a" played through, not yet collected
  // The flush returns only what had not been played through. "a" already finished in the buffer
  // above and stays with the collecting side, so neither chunk is reported twice.
  const auto dropped = f.playback->flush();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].chunkId, "b");
  ASSERT_EQ(f.reports().size(), 1u);
  EXPECT_EQ(f.events[0].chunkId, "a");
  EXPECT_FALSE(f.events[0].flushed);
  f.render.on_buffer(std::span(buffer));  // "b" is handed back unplayed and freed unreported
  EXPECT_EQ(buffer.front(), 0.0f);
  EXPECT_EQ(f.reports().size(), 1u);
  EXPECT_EQ(f.playback->queued_samples(), 0u);
}

}  // namespace
}  // namespace orv::audio
