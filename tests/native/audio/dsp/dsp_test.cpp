/*
 * Checks the sample-by-sample audio stages one at a time, with inputs whose results can be worked
 * out by hand or bounded. The resampler answers through a callback that may run zero, one or
 * several times per input; the canceller, filter and limiter return one output per input and carry
 * state from call to call. Random inputs come from fixed seeds, which makes a failure repeatable.
 * Tests of adapting behaviour let the stage settle first and measure afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "audio/dsp/echo_canceller.h"
#include "audio/dsp/high_pass_filter.h"
#include "audio/dsp/resampler.h"
#include "audio/dsp/soft_limiter.h"

namespace orv::audio {
namespace {

// Outputs emitted per input, for a run of inputs 1, 2, 3, ...
std::vector<std::vector<float>> emissions(std::uint32_t in, std::uint32_t out, int inputs) {
  Resampler resampler(in, out);
  std::vector<std::vector<float>> result;
  for (int i = 1; i <= inputs; ++i) {
    // A slot is opened before the call, so an input that yields nothing still shows as {}. For
    // 48000 to 16000 the inputs 1, 2, 3 give {}, {}, {3}.
    result.emplace_back();
    resampler.process(static_cast<float>(i), [&](float y) { result.back().push_back(y); });
  }
  return result;
}

TEST(Resampler, DownsamplingByThreeEmitsEveryThirdInputExactly) {
  const auto out = emissions(48000, 16000, 9);
  const std::vector<std::vector<float>> expected{{}, {}, {3}, {}, {}, {6}, {}, {}, {9}};
  EXPECT_EQ(out, expected);
}

TEST(Resampler, UpsamplingByTwoInterpolatesBetweenNeighbours) {
  Resampler resampler(8000, 16000);
  std::vector<float> out;
  for (const float x : {0.25f, 0.75f, -0.5f}) resampler.process(x, [&](float y) { out.push_back(y); });
  // The first input has no predecessor and comes out twice as 0.25. After that the midpoints are
  // weighted from the newer sample: mid01 = -4000 / 16000 + 0.75 = 0.5 and mid12 = 10000 / 16000 -
  // 0.5 = 0.125.
  const float mid01 = ((8000.0f * (0.25f - 0.75f)) / 16000.0f) + 0.75f;
  const float mid12 = ((8000.0f * (0.75f - -0.5f)) / 16000.0f) + -0.5f;
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, mid01, 0.75f, mid12, -0.5f}));
}

TEST(Resampler, EqualRatesPassEveryInputUnchanged) {
  const auto out = emissions(44100, 44100, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], std::vector<float>{static_cast<float>(i + 1)});
}

TEST(Resampler, EmissionCountFollowsTheRatio) {
  struct Case {
    std::uint32_t in, out;
    int inputs;
    std::size_t outputs;
  };
  // Counts round down: 1000 inputs at 96000 make 1000 / 6 = 166.67 outputs, and the unfinished one
  // is not emitted.
  const Case cases[] = {{44100, 16000, 44100, 16000},
                        {22050, 16000, 22050, 16000},
                        {16000, 48000, 100, 300},
                        {48000, 16000, 960, 320},
                        {96000, 16000, 1000, 166}};
  for (const auto& c : cases) {
    std::size_t count = 0;
    for (const auto& step : emissions(c.in, c.out, c.inputs)) count += step.size();
    EXPECT_EQ(count, c.outputs) << c.in << " -> " << c.out;
  }
}

TEST(Resampler, OutputsStayBetweenNeighbouringInputs) {
  Resampler resampler(44100, 16000);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1, 1);
  float prev = 0;
  for (int i = 0; i < 5000; ++i) {
    const float x = noise(random);
    // The first input counts as its own neighbour; prev still holds 0 there and would give wrong
    // bounds.
    const float p = i == 0 ? x : prev;
    resampler.process(x, [&](float y) {
      EXPECT_GE(y, std::min(p, x));
      EXPECT_LE(y, std::max(p, x));
    });
    prev = x;
  }
}

TEST(Resampler, RefusesAZeroRate) {
  EXPECT_THROW(Resampler(0, 16000), std::invalid_argument);
  EXPECT_THROW(Resampler(48000, 0), std::invalid_argument);
}

// The index steps backwards and wraps, so the first call moves it from 0 to 127. A far sample is
// stored at index and at index + 128, which lets 128 consecutive entries be read from index
// without wrapping. After 127 more calls the index is back at 0.
TEST(EchoCanceller, FirstFarSampleLandsAtTheEndOfBothHalves) {
  EchoCanceller canceller;
  canceller.process(0, 0.5f);
  EXPECT_EQ(canceller.index(), 127u);
  EXPECT_EQ(canceller.history()[127], 0.5f);
  EXPECT_EQ(canceller.history()[255], 0.5f);
  for (int i = 0; i < 127; ++i) canceller.process(0, 0.25f);
  EXPECT_EQ(canceller.index(), 0u);
  EXPECT_EQ(canceller.history()[0], 0.25f);
  EXPECT_EQ(canceller.history()[128], 0.25f);
}

TEST(EchoCanceller, SilentFarEndPassesTheNearEndThrough) {
  EchoCanceller canceller;
  std::mt19937 random(1);
  std::uniform_real_distribution<float> speech(-0.8f, 0.8f);
  for (int i = 0; i < 4000; ++i) {
    const float nearSample = speech(random);
    ASSERT_EQ(canceller.process(nearSample, 0.0f), nearSample);
  }
  for (const float w : canceller.weights()) EXPECT_EQ(w, 0.0f);
}

TEST(EchoCanceller, DoubleTalkHoldsTheWeights) {
  EchoCanceller canceller;
  std::mt19937 random(2);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  // Adapt first on a pure echo, then talk loudly over a quiet far end.
  for (int i = 0; i < 2000; ++i) {
    const float f = noise(random);
    canceller.process(0.5f * f, f);
  }
  int held = 0;
  for (int i = 0; i < 2000; ++i) {
    const float f = 0.05f * noise(random);
    const float nearSample = (i % 2 ? 0.9f : -0.9f) + 0.5f * f;
    const auto before = canceller.weights();
    canceller.process(nearSample, f);
    // Repeats the double-talk condition from the public power values. Near samples around 0.9 have
    // a power near 0.81 while the far end stays within 0.015, so the condition soon holds; it may
    // still fail at the start, before index 200.
    if (canceller.near_power() > canceller.far_power() * 3.0f + 1e-4f) {
      ++held;
      ASSERT_EQ(canceller.weights(), before);
    } else {
      ASSERT_LT(i, 200) << "the guard lets go while the near end is still loud";
    }
  }
  EXPECT_GT(held, 1800);
}

TEST(EchoCanceller, LearnsAnEchoPathAndRemovesMostOfIt) {
  EchoCanceller canceller;
  std::mt19937 random(4);
  std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
  std::vector<float> far(32, 0.0f);
  double in = 0, out = 0;
  for (int t = 0; t < 16000; ++t) {
    const float f = noise(random);
    far[t % 32] = f;
    // The echo is the far signal of ten samples ago at 0.6. Adding 32 before the modulo keeps the
    // index from going negative: at t = 3 it reads slot 25, which is still zero.
    const float echo = 0.6f * far[(t + 32 - 10) % 32];
    const float e = canceller.process(echo, f);
    if (t >= 8000) {
      in += echo * echo;
      out += e * e;
    }
  }
  EXPECT_GT(10 * std::log10(in / out), 30.0);
}

TEST(EchoCanceller, ResetReturnsToTheFreshState) {
  EchoCanceller canceller;
  // 300 calls leave the index at 3 * 128 - 300 = 84, so the 0 checked below has to come from
  // reset().
  for (int i = 0; i < 300; ++i) canceller.process(0.1f, 0.2f * ((i % 7) - 3));
  canceller.reset();
  EXPECT_EQ(canceller.index(), 0u);
  EXPECT_EQ(canceller.near_power(), 0.0f);
  for (const float w : canceller.weights()) EXPECT_EQ(w, 0.0f);
  for (const float h : canceller.history()) EXPECT_EQ(h, 0.0f);
}

TEST(HighPassFilter, ImpulseResponseStartsAtB0) {
  HighPassFilter filter;
  EXPECT_EQ(filter.process(1.0f), 0.97803056f);
  const float second = filter.process(0.0f);
  EXPECT_LT(second, 0.0f);
}

TEST(HighPassFilter, RemovesDirectCurrentAndKeepsSpeechBand) {
  HighPassFilter dc;
  float last = 1;
  for (int i = 0; i < 16000; ++i) last = dc.process(0.5f);
  EXPECT_LT(std::fabs(last), 1e-4f);

  HighPassFilter tone;
  double energyIn = 0, energyOut = 0;
  for (int i = 0; i < 16000; ++i) {
    const float x = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 16000.0f);
    const float y = tone.process(x);
    if (i >= 8000) {
      energyIn += x * x;
      energyOut += y * y;
    }
  }
  EXPECT_NEAR(energyOut / energyIn, 1.0, 0.01);
}

TEST(SoftLimiter, FreshLimiterFadesIn) {
  SoftLimiter limiter;
  const float first = limiter.process(0.5f);
  // One step moves the envelope from 0 by 0.025 of the level: 0.025 * 0.5 = 0.0125. The output is
  // tanh(0.5 * 0.006) = tanh(0.003), almost silent.
  EXPECT_EQ(limiter.envelope(), 0.0125f);
  EXPECT_NEAR(limiter.gain(), 0.006f, 1e-9f);
  EXPECT_NEAR(first, std::tanh(0.003f), 1e-7f);
}

TEST(SoftLimiter, OutputBoundedAndGainWithinRangeForAnyInput) {
  SoftLimiter limiter;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(0, 1);
  std::uniform_real_distribution<float> loud(-50, 50);
  for (int block = 0; block < 40; ++block) {
    const float scale = block % 3 == 0 ? 0.001f : (block % 3 == 1 ? 0.2f : 20.0f);
    for (int i = 0; i < 2000; ++i) {
      // One limiter lives through the jumps between blocks: in blocks 4, 9, 14 and so on the input
      // reaches 50 whatever scale says, otherwise it stays within 0.001, 0.2 or 20.
      const float x = (block % 5 == 4 ? loud(random) : (level(random) * 2 - 1) * scale);
      const float y = limiter.process(x);
      ASSERT_LE(std::fabs(y), 1.0f);
      ASSERT_GE(limiter.gain(), 0.0f);
      ASSERT_LE(limiter.gain(), 3.0f);
    }
  }
}

TEST(SoftLimiter, BringsASteadyLevelTowardTheTarget) {
  SoftLimiter limiter;
  float peak = 0;
  for (int i = 0; i < 48000; ++i) {
    const float y = limiter.process(0.1f * std::sin(0.05f * i));
    if (i >= 40000) peak = std::max(peak, std::fabs(y));
  }
  EXPECT_GT(peak, 0.15f);
  EXPECT_LT(peak, 0.35f);
}

TEST(SoftLimiter, GatePushesLowNoiseDown) {
  SoftLimiter limiter;
  float peak = 0;
  for (int i = 0; i < 32000; ++i) {
    const float y = limiter.process(i % 2 ? 0.001f : -0.001f);
    if (i >= 30000) peak = std::max(peak, std::fabs(y));
  }
  // The gain may go up to 3, yet noise of 0.001 must leave below its own level, so the gain has to
  // settle under 1.
  EXPECT_LT(peak, 0.001f);
}

}  // namespace
}  // namespace orv::audio
