#pragma once
// The input stream's callback: device buffers in, echo-cancelled, filtered and level-controlled
// 16 kHz frames of 320 samples out to the capture sink, only while the control state says the
// microphone transmits. A plain object over buffers: the device layer (or a test) calls on_buffer.
// It takes no lock and allocates nothing: the flags, the reference and the generation are atomics.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/dsp/echo_canceller.h"
#include "audio/dsp/high_pass_filter.h"
#include "audio/dsp/resampler.h"
#include "audio/dsp/soft_limiter.h"
#include "audio/engine/control_state.h"
#include "audio/engine/records.h"
#include "audio/engine/sample_format.h"
#include "audio/engine/sinks.h"
#include "audio/playback/playback_state.h"

namespace orv::audio {

inline constexpr std::uint32_t kMaxReferenceDelayMs = 500;
// Voice activity: starts above 0.018 rms, held above 0.009, for 200 ms after the last loud frame.
inline constexpr float kVadStartRms = 0.018f;
inline constexpr float kVadHoldRms = 0.009f;
inline constexpr std::uint64_t kVadHangoverSamples = 3200;

// The hangover after a frame of the given rms; voice is active while it is above 0. Activity starts
// on a frame louder than 0.018, is held by frames louder than 0.009 and ends on the tenth quiet frame.
std::uint64_t next_vad_hangover(std::uint64_t hangoverSamples, float rms);

struct CaptureConfig {
  std::uint32_t inputRateHz = 0;       // greater than 0
  std::uint32_t channels = 1;          // interleaved samples per device frame, at least 1
  std::uint32_t referenceDelayMs = 0;  // values above 500 act as 500
};

class CaptureState {
 public:
  // Allocates everything it will use; no later call allocates. Throws std::invalid_argument for a
  // zero rate.
  CaptureState(const CaptureConfig& config, std::shared_ptr<ControlState> control, SharedPlayback playback,
               SharedCaptureSink onCapture);

  // One buffer of interleaved samples; an incomplete device frame at the end is ignored.
  void on_buffer(std::span<const double> buffer);
  void on_buffer(std::span<const float> buffer);
  void on_buffer(std::span<const std::int32_t> buffer);
  void on_buffer(std::span<const std::int16_t> buffer);
  void on_buffer(std::span<const std::uint16_t> buffer);
  // The same for a device layer that hands untyped memory: sampleCount samples of the format.
  void on_buffer(SampleFormat format, const void* data, std::size_t sampleCount);

  // One mono sample at the device rate, already gated (0 while not transmitting).
  void process_capture_sample(float x);

  std::uint64_t seq() const { return seq_; }
  std::size_t delay_samples() const { return delayLine_.size(); }

 private:
  template <class Sample>
  void run_buffer(std::span<const Sample> buffer);
  void begin_buffer();
  void process_resampled(float y);
  void finish_frame();

  CapturedFrame frame_{};
  std::size_t frameFill_ = 0;
  std::vector<float> delayLine_;  // fixed length; delayPos_ is its front
  std::size_t delayPos_ = 0;
  Resampler resampler_;
  std::shared_ptr<ControlState> control_;
  SharedPlayback playback_;
  SharedCaptureSink onCapture_;
  std::uint64_t seenEpoch_ = 0;
  SoftLimiter limiter_;
  std::uint64_t vadHangover_ = 0;
  std::uint32_t channels_;
  std::uint64_t seenGeneration_ = 0;
  EchoCanceller echoCanceller_;
  std::uint64_t seq_ = 0;
  HighPassFilter highPass_;
  std::uint32_t inputRateHz_;
  bool transmitting_ = false;  // by the flags copied at the start of the current buffer
};

}  // namespace orv::audio
