/*
 * Expands the mono playback signal into interleaved device buffers. The entry that takes a format
 * tag casts the raw pointer once per buffer, while the typed overloads go in directly; both end in
 * the same template. That template pulls one sample from the playback state per device frame, so
 * the queue advances at the frame rate whatever the channel count.
 */
#include "audio/engine/render.h"

#include <algorithm>

#include "audio/engine/sample_convert.h"

namespace orv::audio {

// A channel count of 0 is raised to 1, since run_buffer steps by it and would not advance
// otherwise.
RenderState::RenderState(SharedPlayback playback, std::uint32_t channels)
    : playback_(std::move(playback)), channels_(std::max<std::uint32_t>(channels, 1)) {}

void RenderState::on_buffer(SampleFormat format, void* data, std::size_t sampleCount) {
  switch (format) {
    case SampleFormat::F64: return run_buffer(std::span(static_cast<double*>(data), sampleCount));
    case SampleFormat::F32: return run_buffer(std::span(static_cast<float*>(data), sampleCount));
    case SampleFormat::I32: return run_buffer(std::span(static_cast<std::int32_t*>(data), sampleCount));
    case SampleFormat::I16: return run_buffer(std::span(static_cast<std::int16_t*>(data), sampleCount));
    case SampleFormat::U16: return run_buffer(std::span(static_cast<std::uint16_t*>(data), sampleCount));
  }
}

template <class Sample>
void RenderState::run_buffer(std::span<Sample> buffer) {
  PlaybackState& playback = *playback_;
  for (std::size_t start = 0; start < buffer.size(); start += channels_) {
    const Sample value = from_float_sample<Sample>(playback.next_sample());
    // Clamped for a frame cut short: with 2 channels and 5 samples, the frame starting at 4 fills
    // index 4 only.
    const std::size_t end = std::min<std::size_t>(start + channels_, buffer.size());
    std::fill(buffer.begin() + start, buffer.begin() + end, value);
  }
}

void RenderState::on_buffer(std::span<double> buffer) { run_buffer(buffer); }
void RenderState::on_buffer(std::span<float> buffer) { run_buffer(buffer); }
void RenderState::on_buffer(std::span<std::int32_t> buffer) { run_buffer(buffer); }
void RenderState::on_buffer(std::span<std::int16_t> buffer) { run_buffer(buffer); }
void RenderState::on_buffer(std::span<std::uint16_t> buffer) { run_buffer(buffer); }

}  // namespace orv::audio
