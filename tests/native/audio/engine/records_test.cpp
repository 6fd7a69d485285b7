/*
 * Pins the exact text and bytes of the event records sent out as JSON: sample byte order and
 * base64 length, key order, number formatting and escaping. The expected strings are compared
 * whole, so a renamed or moved key fails here.
 */
#include "audio/engine/records.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/base64.h"

namespace orv::audio {
namespace {

TEST(Records, FrameEventCarriesLittleEndianSamplesInBase64) {
  CapturedFrame frame;
  frame.samples[0] = 1;
  frame.samples[1] = -2;
  frame.samples[319] = -32768;
  frame.rms = 0.1f;
  frame.peak = 1.0f;
  frame.vadActive = true;
  frame.seq = 7;
  const AudioFrameEvent event = make_frame_event(frame);
  // 320 samples are 640 bytes. Base64 turns each started group of 3 bytes into 4 characters: 214
  // groups give 856. One byte is left in the last group, hence the two padding signs.
  ASSERT_EQ(event.pcm16Base64.size(), 856u);
  EXPECT_EQ(event.pcm16Base64.substr(854), "==");
  const auto bytes = decode_base64(event.pcm16Base64);
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes.value().size(), 640u);
  EXPECT_EQ(bytes.value()[0], 0x01);
  EXPECT_EQ(bytes.value()[1], 0x00);
  // -2 is 0xfffe, so the low byte fe comes first and ff second.
  EXPECT_EQ(bytes.value()[2], 0xfe);
  EXPECT_EQ(bytes.value()[3], 0xff);
  EXPECT_EQ(bytes.value()[638], 0x00);
  EXPECT_EQ(bytes.value()[639], 0x80);
  EXPECT_EQ(event.sampleRate, 16000u);
  EXPECT_EQ(event.samples, 320u);
  EXPECT_EQ(event.seq, 7u);
}

TEST(Records, FrameEventJsonKeepsKeyOrderAndShortestFloats) {
  AudioFrameEvent event;
  event.pcm16Base64 = "AAA=";
  event.rms = 0.1f;
  event.peak = 0.5f;
  event.vadActive = false;
  // The largest 64-bit value: it must be printed digit by digit, since a double could not hold it
  // exactly.
  event.seq = 18446744073709551615ull;
  EXPECT_EQ(to_json_text(event),
            "{\"pcm16Base64\":\"AAA=\",\"sampleRate\":16000,\"samples\":320,\"rms\":0.1,\"peak\":0.5,"
            "\"vadActive\":false,\"seq\":18446744073709551615}");
  const auto parsed = nlohmann::json::parse(to_json_text(event));
  EXPECT_EQ(static_cast<float>(parsed["rms"].get<double>()), 0.1f);
}

TEST(Records, RenderedEventJsonEscapesTheChunkId) {
  const AudioRenderedEvent event{"a\"b\\", 40, true};
  EXPECT_EQ(to_json_text(event), R"({"chunkId":"a\"b\\","queuedMs":40,"flushed":true})");
}

TEST(Records, LoopbackResultSortsKeysAndWidensFloats) {
  const LoopbackTestResult result{0.1f, 3, 0.25f, true, true};
  // Here floats are widened to double before printing, so 0.1f shows its rounding error, while
  // 0.25 is exact in both types. The frame event above prints the short 0.1 instead.
  EXPECT_EQ(to_json(result).dump(),
            R"({"aecAttenuationDb":0.10000000149011612,"devicesFound":3,"inputRms":0.25,"ok":true,"synthetic":true})");
  // JSON has no infinity, so the library writes null for it.
  const LoopbackTestResult infinite{std::numeric_limits<float>::infinity(), 0, 0, false, true};
  EXPECT_EQ(to_json(infinite)["aecAttenuationDb"].dump(), "null");
}

}  // namespace
}  // namespace orv::audio
