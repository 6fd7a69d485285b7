/*
 * Turns interleaved device buffers into mono frames with levels and a voice flag. Each buffer
 * first adopts the current control flags, then every device frame is mixed to one sample and
 * passed to the resampler, whose outputs are cleaned one by one and gathered until a frame is full
 * and goes to the sink. The transmit flag is fixed for a whole buffer, while the playback
 * generation is checked on each resampled sample. Silence still flows through as zeros, so
 * microphone and playback reference advance in step.
 */
#include "audio/engine/capture.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/sample_convert.h"

namespace orv::audio {

// The two thresholds form a hysteresis: an rms of 0.012 does not start activity, but it refills a
// hangover that is already running.
std::uint64_t next_vad_hangover(std::uint64_t hangoverSamples, float rms) {
  const float threshold = hangoverSamples == 0 ? kVadStartRms : kVadHoldRms;
  if (rms > threshold) return kVadHangoverSamples;
  // The comparison keeps the unsigned count from wrapping below 0; quiet frames take 3200 to 2880,
  // 2560 and so on down to 0.
  return hangoverSamples >= kFrameSamples ? hangoverSamples - kFrameSamples : 0;
}

// The delay line holds 16 zeros per millisecond at 16 kHz: 40 ms gives 640, 800 ms is capped and
// gives 8000, and 0 leaves it empty. A channel count of 0 becomes 1, because run_buffer divides by
// it.
CaptureState::CaptureState(const CaptureConfig& config, std::shared_ptr<ControlState> control, SharedPlayback playback,
                           SharedCaptureSink onCapture)
    : delayLine_(static_cast<std::size_t>(std::min(config.referenceDelayMs, kMaxReferenceDelayMs)) * 16, 0.0f),
      resampler_(config.inputRateHz, kCaptureRateHz),
      control_(std::move(control)),
      playback_(std::move(playback)),
      onCapture_(std::move(onCapture)),
      channels_(std::max<std::uint32_t>(config.channels, 1)),
      inputRateHz_(config.inputRateHz) {}

// The memory is only cast, so it must really hold samples of the given format; sampleCount counts
// samples over all channels, not bytes.
void CaptureState::on_buffer(SampleFormat format, const void* data, std::size_t sampleCount) {
  switch (format) {
    case SampleFormat::F64: return run_buffer(std::span(static_cast<const double*>(data), sampleCount));
    case SampleFormat::F32: return run_buffer(std::span(static_cast<const float*>(data), sampleCount));
    case SampleFormat::I32: return run_buffer(std::span(static_cast<const std::int32_t*>(data), sampleCount));
    case SampleFormat::I16: return run_buffer(std::span(static_cast<const std::int16_t*>(data), sampleCount));
    case SampleFormat::U16: return run_buffer(std::span(static_cast<const std::uint16_t*>(data), sampleCount));
  }
}

template <class Sample>
void CaptureState::run_buffer(std::span<const Sample> buffer) {
  begin_buffer();
  const float divisor = static_cast<float>(channels_);
  const std::size_t frames = buffer.size() / channels_;
  for (std::size_t f = 0; f < frames; ++f) {
    float x = 0.0f;
    if (transmitting_) {
      const Sample* samples = buffer.data() + f * channels_;
      float sum = to_float_sample(samples[0]);
      for (std::uint32_t c = 1; c < channels_; ++c) sum = sum + to_float_sample(samples[c]);
      // The average stays within the range of the channels: 0.5 and -0.1 give 0.2.
      x = sum / divisor;
    }
    // Also while silent: the resampler, the reference and the delay line keep running.
    process_capture_sample(x);
  }
}

void CaptureState::begin_buffer() {
  const ControlFlags flags = control_->read();
  transmitting_ = flags.transmitting();
  // Comparing epochs also catches a mute and unmute between two buffers, which leaves the
  // transmitting flag as it was.
  if (flags.transmit_epoch != seenEpoch_) {
    // A new transmission: nothing of the previous one carries over into its frames.
    seenEpoch_ = flags.transmit_epoch;
    // A partly filled frame is discarded, not padded; seq_, the echo canceller and the delay line
    // carry on.
    frameFill_ = 0;
    highPass_ = HighPassFilter{};
    limiter_ = SoftLimiter{};
    vadHangover_ = 0;
    resampler_ = Resampler(inputRateHz_, kCaptureRateHz);
  }
}

void CaptureState::process_capture_sample(float x) {
  resampler_.process(x, [this](float y) { process_resampled(y); });
}

// Takes exactly one reference sample per resampled sample, which keeps the two streams aligned.
void CaptureState::process_resampled(float y) {
  // Lock-free reads: the reference ring and the generation are atomics of the playback state.
  const float reference = playback_->pop_reference();
  const std::uint64_t generation = playback_->generation();
  if (generation != seenGeneration_) {
    // Playback was flushed: what played before must not be cancelled against what plays after.
    seenGeneration_ = generation;
    echoCanceller_.reset();
    std::fill(delayLine_.begin(), delayLine_.end(), 0.0f);
  }
  float far = reference;
  // With 640 slots, the value read here was stored 640 calls earlier. An empty line passes the
  // reference straight on and avoids a modulo by 0.
  if (!delayLine_.empty()) {
    far = delayLine_[delayPos_];
    delayLine_[delayPos_] = reference;
    delayPos_ = (delayPos_ + 1) % delayLine_.size();
  }
  // Returning any earlier would stop the reference and the delay line during silence.
  if (!transmitting_) return;

  float z = echoCanceller_.process(y, far);
  z = highPass_.process(z);
  z = limiter_.process(z);
  frame_.samples[frameFill_++] = round_to_pcm16(z);
  if (frameFill_ == kFrameSamples) finish_frame();
}

void CaptureState::finish_frame() {
  // Reset first, so that the early return below also leaves an empty frame to fill.
  frameFill_ = 0;
  float sum = 0.0f;
  float peak = 0.0f;
  for (const std::int16_t s : frame_.samples) {
    const float v = static_cast<float>(s) * (1.0f / 32768.0f);
    sum = sum + v * v;
    peak = std::max(peak, std::fabs(v));
  }
  const float rms = std::sqrt(sum / static_cast<float>(kFrameSamples));

  vadHangover_ = next_vad_hangover(vadHangover_, rms);

  // A frame finished after transmitting changed (but before the next buffer adopted it) is dropped.
  if (control_->transmit_epoch() != seenEpoch_) return;
  frame_.rms = rms;
  frame_.peak = peak;
  frame_.vadActive = vadHangover_ > 0;
  frame_.seq = seq_;
  try {
    onCapture_->on_frame(frame_);
  } catch (...) {
    // A sink's failure is its own; the capture path goes on with the next frame.
  }
  // Counts frames offered to the sink, even if it threw; a dropped frame leaves no gap in the
  // numbering.
  ++seq_;
}

// run_buffer is defined only in this file, so callers elsewhere reach it through these overloads.
void CaptureState::on_buffer(std::span<const double> buffer) { run_buffer(buffer); }
void CaptureState::on_buffer(std::span<const float> buffer) { run_buffer(buffer); }
void CaptureState::on_buffer(std::span<const std::int32_t> buffer) { run_buffer(buffer); }
void CaptureState::on_buffer(std::span<const std::int16_t> buffer) { run_buffer(buffer); }
void CaptureState::on_buffer(std::span<const std::uint16_t> buffer) { run_buffer(buffer); }

}  // namespace orv::audio
