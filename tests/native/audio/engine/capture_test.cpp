/*
 * Feeds device buffers to CaptureState and checks the frames that reach its sink, along with
 * sample conversion and voice detection. Samples go through float conversion, channel averaging,
 * resampling to 16 kHz, echo cancelling and levelling, and leave as numbered frames of 320
 * samples, 20 ms each. Three objects are shared with the capture: ControlState decides whether
 * anything is sent, PlaybackState supplies the played audio as echo reference, and the sink
 * collects frames. Playing adds to the reference and capturing takes from it, so echo tests play
 * each 10 ms block before capturing it.
 */
#include "audio/engine/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "audio/engine/sample_convert.h"

namespace orv::audio {
namespace {

class CollectingCaptureSink : public CaptureSink {
 public:
  void on_frame(const CapturedFrame& frame) override {
    frames.push_back(frame);
    // Runs inside on_buffer, after the frame is stored, so a test can change the control state
    // between two frames of one call.
    if (hook) hook(frame);
  }
  std::vector<CapturedFrame> frames;
  std::function<void(const CapturedFrame&)> hook;
};

struct CaptureFixture {
  explicit CaptureFixture(CaptureConfig config, std::uint32_t outputRate = 48000)
      : control(std::make_shared<ControlState>()),
        playback(std::make_shared<PlaybackState>(outputRate)),
        sink(std::make_shared<CollectingCaptureSink>()),
        capture(config, control, playback, sink) {}
  // Plays silence into the reference ring until it holds n samples.
  void fill_reference(std::size_t n) {
    while (playback->reference_size() < n) playback->next_sample();
  }
  std::shared_ptr<ControlState> control;
  SharedPlayback playback;
  std::shared_ptr<CollectingCaptureSink> sink;
  // Declared last because members are initialised in declaration order and this one is built from
  // the three above.
  CaptureState capture;
};

std::vector<std::int16_t> noise16(std::size_t n, std::uint32_t seed, int amplitude = 8000) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> dist(-amplitude, amplitude);
  std::vector<std::int16_t> samples(n);
  for (auto& s : samples) s = static_cast<std::int16_t>(dist(random));
  return samples;
}

TEST(CaptureConversion, DeviceSamplesMapToTheFloatScale) {
  // Unsigned samples are centred on 32768, giving (v - 32768) / 32768; hence 0 maps to -1 and
  // 65535 stops just short of 1.
  EXPECT_EQ(to_float_sample(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(to_float_sample(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(to_float_sample(std::uint16_t{65535}), 32767.0f / 32768.0f);
  EXPECT_EQ(to_float_sample(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(to_float_sample(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(to_float_sample(std::numeric_limits<std::int32_t>::max()), 1.0f);  // rounds to 2^31 first
  EXPECT_EQ(to_float_sample(std::numeric_limits<std::int32_t>::min()), -1.0f);
  EXPECT_EQ(to_float_sample(0.1), 0.1f);
  EXPECT_EQ(to_float_sample(-0.25f), -0.25f);
  EXPECT_EQ(to_float_sample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(to_float_sample(std::numeric_limits<double>::infinity()), 0.0f);
}

TEST(CaptureConversion, RoundsHalvesAwayFromZeroAndClamps) {
  // s is one PCM16 step. 1.0 scales to 32768, one past the top, and is clamped to 32767, while
  // -1.0 fits exactly.
  const float s = 1.0f / 32768.0f;
  EXPECT_EQ(round_to_pcm16(0.5f * s), 1);
  EXPECT_EQ(round_to_pcm16(-0.5f * s), -1);
  EXPECT_EQ(round_to_pcm16(0.49f * s), 0);
  EXPECT_EQ(round_to_pcm16(1.0f), 32767);
  EXPECT_EQ(round_to_pcm16(-1.0f), -32768);
  EXPECT_EQ(round_to_pcm16(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(CaptureConversion, EveryFormatGivesTheSameFrames) {
  const auto base = noise16(1920, 7);
  std::vector<std::vector<CapturedFrame>> results;
  auto run = [&](SampleFormat format, const void* data) {
    CaptureFixture f({16000, 2, 0});
    // The count is in samples over both channels: 1920 samples are 960 stereo device frames and so
    // 3 captured frames of 320.
    f.capture.on_buffer(format, data, base.size());
    results.push_back(f.sink->frames);
  };
  std::vector<double> f64;
  std::vector<float> f32;
  std::vector<std::int32_t> i32;
  std::vector<std::uint16_t> u16;
  for (const auto s : base) {
    f64.push_back(s / 32768.0);
    f32.push_back(s / 32768.0f);
    // Multiplying by 65536 brings a 16-bit value to the 32-bit scale, and even -32768 gives -2^31,
    // which still fits. The unsigned form adds the offset instead, so -8000 becomes 24768.
    i32.push_back(static_cast<std::int32_t>(s) * 65536);
    u16.push_back(static_cast<std::uint16_t>(s + 32768));
  }
  run(SampleFormat::I16, base.data());
  run(SampleFormat::F64, f64.data());
  run(SampleFormat::F32, f32.data());
  run(SampleFormat::I32, i32.data());
  run(SampleFormat::U16, u16.data());
  ASSERT_EQ(results[0].size(), 3u);
  for (std::size_t r = 1; r < results.size(); ++r) {
    ASSERT_EQ(results[r].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(results[r][i].samples, results[0][i].samples) << r;
  }
}

TEST(Capture, StereoAt48kHzGivesOneFramePer960DeviceFrames) {
  CaptureFixture f({48000, 2, 0});
  f.fill_reference(400);
  // 959 device frames resample to 319 samples, one short of a captured frame; the 960th completes
  // the 320.
  const auto samples = noise16(2 * 959, 1);
  f.capture.on_buffer(std::span<const std::int16_t>(samples));
  EXPECT_TRUE(f.sink->frames.empty());
  const std::int16_t one[2] = {0, 0};
  f.capture.on_buffer(std::span<const std::int16_t>(one));
  ASSERT_EQ(f.sink->frames.size(), 1u);
  EXPECT_EQ(f.sink->frames[0].seq, 0u);
  EXPECT_EQ(f.playback->reference_size(), 400u - 320u);  // one reference sample per 16 kHz sample
}

TEST(Capture, StereoAt48kHzTakesTheChannelMeanOfEveryThirdFrame) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> stereo(2 * 960 * 3);
  for (auto& s : stereo) s = dist(random);
  std::vector<float> mono;
  // Starts at 2 because the resampler emits on the third, sixth, ninth input and so on. Averaging
  // the two channels there turns 2880 stereo device frames into 960 mono samples, which the narrow
  // capture passes through at its own rate.
  for (std::size_t frame = 2; frame < stereo.size() / 2; frame += 3) {
    mono.push_back((stereo[2 * frame] + stereo[2 * frame + 1]) / 2.0f);
  }
  CaptureFixture wide({48000, 2, 0});
  wide.capture.on_buffer(std::span<const float>(stereo));
  CaptureFixture narrow({16000, 1, 0});
  narrow.capture.on_buffer(std::span<const float>(mono));
  ASSERT_EQ(wide.sink->frames.size(), 3u);
  ASSERT_EQ(narrow.sink->frames.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(wide.sink->frames[i].samples, narrow.sink->frames[i].samples);
}

TEST(Capture, TrailingSamplesOfAnIncompleteDeviceFrameAreIgnored) {
  CaptureFixture f({16000, 2, 0});
  // 639 samples are 319 stereo device frames and one left over. If the leftover were kept for the
  // next call, 639 + 641 = 1280 samples would make 640 device frames and two captured frames.
  const auto samples = noise16(639, 2);
  f.capture.on_buffer(std::span<const std::int16_t>(samples));
  EXPECT_TRUE(f.sink->frames.empty());
  const auto more = noise16(641, 3);
  f.capture.on_buffer(std::span<const std::int16_t>(more));
  EXPECT_EQ(f.sink->frames.size(), 1u);  // 319 + 320 device frames: the 320th finished the first frame
}

TEST(Capture, SilentMicrophoneGivesSilentFramesWithoutVoice) {
  CaptureFixture f({16000, 1, 0});
  const std::vector<float> silence(3200, 0.0f);
  f.capture.on_buffer(std::span<const float>(silence));
  ASSERT_EQ(f.sink->frames.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(f.sink->frames[i].rms, 0.0f);
    EXPECT_EQ(f.sink->frames[i].peak, 0.0f);
    EXPECT_FALSE(f.sink->frames[i].vadActive);
    EXPECT_EQ(f.sink->frames[i].seq, i);
    for (const auto s : f.sink->frames[i].samples) ASSERT_EQ(s, 0);
  }
}

TEST(Capture, LevelsAreComputedFromTheRoundedSamples) {
  CaptureFixture f({16000, 1, 0});
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(16000, 4, 12000)));
  ASSERT_EQ(f.sink->frames.size(), 50u);
  const auto& frame = f.sink->frames.back();
  // Float sums depend on order and precision, so the exact comparison holds only while this loop
  // adds up the way the capture does.
  float sum = 0, peak = 0;
  for (const auto s : frame.samples) {
    const float v = s / 32768.0f;
    sum = sum + v * v;
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_EQ(frame.rms, std::sqrt(sum / 320.0f));
  EXPECT_EQ(frame.peak, peak);
  EXPECT_GT(frame.rms, 0.05f);
  EXPECT_TRUE(frame.vadActive);
}

TEST(Capture, MutedSendsNothingButDrainsTheReference) {
  CaptureFixture f({16000, 1, 0}, 16000);
  const auto speech = noise16(320, 5);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));
  ASSERT_EQ(f.sink->frames.size(), 1u);
  f.control->set_muted(true);
  // Muted capture still takes one reference sample per 16 kHz sample: 1000 - 960 = 40. Otherwise
  // old playback would pile up and the reference would lag behind once sending resumes.
  f.fill_reference(1000);
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(960, 6)));
  EXPECT_EQ(f.sink->frames.size(), 1u);
  EXPECT_EQ(f.capture.seq(), 1u);
  EXPECT_EQ(f.playback->reference_size(), 40u);
  f.control->set_muted(false);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));
  ASSERT_EQ(f.sink->frames.size(), 2u);
  EXPECT_EQ(f.sink->frames[1].seq, 1u);
}

TEST(Capture, ANewTransmissionStartsAfreshWithItsFirst320Samples) {
  const auto speech = noise16(320, 8);
  CaptureFixture fresh({16000, 1, 0});
  fresh.capture.on_buffer(std::span<const std::int16_t>(speech));
  ASSERT_EQ(fresh.sink->frames.size(), 1u);

  CaptureFixture f({16000, 1, 0});
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(200, 9)));  // a partial frame
  f.control->set_muted(true);
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(100, 10)));
  f.control->set_muted(false);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));
  // Keeping the 200 old samples would also give one frame (200 + 320 = 520), so it is the
  // comparison of samples below that tells the two cases apart.
  ASSERT_EQ(f.sink->frames.size(), 1u);
  // Filter, limiter and resampler restarted, the partial frame discarded; with a silent far end
  // the canceller passes the signal through, so the frame equals that of a fresh capture.
  EXPECT_EQ(f.sink->frames[0].samples, fresh.sink->frames[0].samples);
  EXPECT_EQ(f.sink->frames[0].seq, 0u);
}

TEST(Capture, PushToTalkTransmitsOnlyWhileHeld) {
  CaptureFixture f({16000, 1, 0});
  f.control->begin_run(true, false);
  const auto speech = noise16(480, 11);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));
  EXPECT_TRUE(f.sink->frames.empty());
  f.control->set_ptt_active(true);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));  // one frame and 160 samples
  EXPECT_EQ(f.sink->frames.size(), 1u);
  f.control->set_ptt_active(false);
  f.capture.on_buffer(std::span<const std::int16_t>(speech));
  f.control->set_ptt_active(true);
  // A leftover of 160 kept from the first hold would reach 360 with these 200 and complete a
  // frame.
  f.capture.on_buffer(std::span<const std::int16_t>(std::span(speech).first(200)));
  EXPECT_EQ(f.sink->frames.size(), 1u);  // the released partial frame was never completed
}

TEST(Capture, AFrameFinishedAfterTheEpochMovedIsDropped) {
  CaptureFixture f({16000, 1, 0});
  // Three frames fit in the buffer, but the first one mutes from within the call. The transmit
  // state therefore has to be checked again per frame, and the later two are neither delivered nor
  // numbered.
  f.sink->hook = [&](const CapturedFrame&) { f.control->set_muted(true); };
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(960, 12)));
  ASSERT_EQ(f.sink->frames.size(), 1u);
  EXPECT_EQ(f.capture.seq(), 1u);
}

TEST(Capture, FlushKeepsSequenceNumbersConsecutive) {
  CaptureFixture f({16000, 1, 0});
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(480, 13)));
  // The flush comes while 160 samples of a frame are pending; these are kept, so 160 + 480 gives
  // two more frames.
  std::ignore = f.playback->flush();
  f.capture.on_buffer(std::span<const std::int16_t>(noise16(480, 14)));
  ASSERT_EQ(f.sink->frames.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.sink->frames[i].seq, i);
}

TEST(Capture, ANonFiniteDeviceSampleDoesNotSilenceTheRestOfTheCall) {
  CaptureFixture f({16000, 1, 0});
  std::vector<float> samples;
  for (const auto s : noise16(6400, 16)) samples.push_back(s / 32768.0f);
  // Unless replaced by 0 on conversion, a NaN would stay in the recursive state of filter and
  // envelope and spoil what comes after it.
  samples[10] = std::numeric_limits<float>::quiet_NaN();
  samples[11] = std::numeric_limits<float>::infinity();
  f.capture.on_buffer(std::span<const float>(samples));
  ASSERT_EQ(f.sink->frames.size(), 20u);
  EXPECT_GT(f.sink->frames.back().rms, 0.01f);
}

TEST(Capture, ReferenceDelayIsCappedAt500Ms) {
  // The delay is counted at 16 samples per ms although the device runs at 48000: 40 ms is 640, and
  // 2000 ms is cut to 500 * 16 = 8000.
  const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 0}, {40, 640}, {500, 8000}, {2000, 8000}};
  for (const auto& [ms, samples] : cases) {
    CaptureFixture f({48000, 1, ms});
    EXPECT_EQ(f.capture.delay_samples(), samples) << ms;
  }
}

// The microphone hears what the speaker plays, 0.5 times, echoDelay samples later; the capture runs
// at the same 16 kHz as the output, one 10 ms buffer after each played one. Answers the rms of
// the last 20 frames.
double late_echo_rms(bool withReference, std::uint32_t delayMs, std::size_t echoDelay) {
  CaptureFixture f({16000, 1, delayMs}, 16000);
  const auto far = noise16(72000, 15, 10000);  // 3 s at 24 kHz
  // What the speaker plays, computed apart; the engine's own queue gets it only when the
  // reference is wanted (otherwise the canceller sees a silent far end).
  PlaybackState speaker(16000);
  EXPECT_TRUE(speaker.push_chunk(PlaybackChunk{"far", far}).ok());
  if (withReference) {
    EXPECT_TRUE(f.playback->push_chunk(PlaybackChunk{"far", far}).ok());
  }
  std::vector<float> played(48000, 0.0f);
  for (auto& v : played) v = speaker.next_sample();

  std::vector<float> mic(played.size(), 0.0f);
  for (std::size_t i = echoDelay; i < mic.size(); ++i) mic[i] = 0.5f * played[i - echoDelay];
  for (std::size_t start = 0; start < mic.size(); start += 160) {
    // Playing comes first so that the reference for these 10 ms is there when the microphone block
    // is processed. Without a pushed chunk this plays silence.
    for (int i = 0; i < 160; ++i) f.playback->next_sample();
    f.capture.on_buffer(std::span<const float>(mic.data() + start, 160));
  }
  double sum = 0;
  const auto& frames = f.sink->frames;
  // 150 frames come out, and the last 20 cover 400 ms at the end, after adaptation. Averaging the
  // squared rms values gives the rms over the whole stretch.
  for (std::size_t i = frames.size() - 20; i < frames.size(); ++i) sum += frames[i].rms * frames[i].rms;
  return std::sqrt(sum / 20);
}

TEST(Capture, CancelsThePlayedEchoThroughTheWholeChain) {
  const double cancelled = late_echo_rms(true, 0, 0);
  const double uncancelled = late_echo_rms(false, 0, 0);
  // Guards the ratio below, which would mean little if the uncancelled echo were almost silent.
  EXPECT_GT(uncancelled, 0.05);
  EXPECT_LT(cancelled, uncancelled / 10) << cancelled << " " << uncancelled;
}

TEST(Capture, AFlushMakesTheCancellerLearnTheEchoAnew) {
  CaptureFixture f({16000, 1, 0}, 16000);
  // Speaker and microphone in step, 10 ms at a time; the microphone hears half of what plays.
  auto run_ms = [&](int ms) {
    const std::size_t before = f.sink->frames.size();
    for (int block = 0; block < ms / 10; ++block) {
      std::vector<float> mic(160);
      for (auto& v : mic) v = 0.5f * f.playback->next_sample();
      f.capture.on_buffer(std::span<const float>(mic));
    }
    float loudest = 0;
    for (std::size_t i = before; i < f.sink->frames.size(); ++i) loudest = std::max(loudest, f.sink->frames[i].rms);
    return loudest;
  };
  // A chunk holds 3 s. 1.7 s of this one are played before the flush and 1.8 s of the next one
  // after it, so the zero levels come from cancelling and not from an empty queue.
  ASSERT_TRUE(f.playback->push_chunk(PlaybackChunk{"a", noise16(72000, 18, 10000)}).ok());
  run_ms(1500);
  EXPECT_EQ(run_ms(200), 0.0f);  // adapted: the echo is gone
  std::ignore = f.playback->flush();
  ASSERT_TRUE(f.playback->push_chunk(PlaybackChunk{"b", noise16(72000, 19, 10000)}).ok());
  // The same echo path, but the weights learned before the flush were dropped: echo leaks through
  // until the canceller has adapted again.
  EXPECT_GT(run_ms(100), 0.001f);
  run_ms(1500);
  EXPECT_EQ(run_ms(200), 0.0f);
}

TEST(Capture, ReferenceDelayAlignsALateEcho) {
  // 20 ms of acoustic delay is far beyond the canceller's 8 ms span unless the reference is delayed.
  const double aligned = late_echo_rms(true, 20, 320);
  const double misaligned = late_echo_rms(true, 0, 320);
  EXPECT_LT(aligned, misaligned / 10) << aligned << " " << misaligned;
}

TEST(VoiceActivity, StartsLoudHoldsQuieterAndEndsOnTheTenthQuietFrame) {
  // Voice holds for 3200 samples, 200 ms, and a quiet frame takes off 320: after nine of them 320
  // remain, and the tenth ends it.
  std::uint64_t hangover = next_vad_hangover(0, 0.02f);
  EXPECT_EQ(hangover, 3200u);
  for (int i = 1; i <= 9; ++i) {
    hangover = next_vad_hangover(hangover, 0.009f);
    EXPECT_GT(hangover, 0u) << i;
  }
  EXPECT_EQ(next_vad_hangover(hangover, 0.009f), 0u);
}

TEST(VoiceActivity, ThresholdsDependOnWhetherVoiceIsActive) {
  struct Case {
    std::uint64_t hangover;
    float rms;
    std::uint64_t next;
  };
  // Starting needs more than 0.018, holding more than 0.009, so 0.012 keeps a running voice but
  // does not start one. From 100 the subtraction of 320 stops at 0 instead of wrapping the
  // unsigned value.
  const Case cases[] = {
      {0, 0.012f, 0},     {0, 0.018f, 0}, {0, 0.0181f, 3200}, {320, 0.012f, 3200},
      {640, 0.009f, 320}, {320, 0.0f, 0}, {100, 0.0f, 0},     {3200, 0.0091f, 3200},
  };
  for (const auto& c : cases) EXPECT_EQ(next_vad_hangover(c.hangover, c.rms), c.next) << c.hangover << " " << c.rms;
}

}  // namespace
}  // namespace orv::audio
