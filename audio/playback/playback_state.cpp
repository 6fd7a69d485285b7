#include "audio/playback/playback_state.h"

namespace orv::audio {

PlaybackState::PlaybackState(std::uint32_t deviceRateHz)
    : reference_(kReferenceCapacity), referenceResampler_(deviceRateHz, 16000), deviceRateHz_(deviceRateHz) {}

Result<void> PlaybackState::push_chunk(PlaybackChunk chunk) {
  if (chunk.samples.empty()) return {};
  if (queuedSamples_ + chunk.samples.size() > kMaxQueuedSamples) {
    return fail("playback queue full: at most 60 s of audio can wait to be played");
  }
  queuedSamples_ += chunk.samples.size();
  queue_.push_back(std::move(chunk));
  return {};
}

float PlaybackState::next_sample(std::vector<AudioRenderedEvent>& finished) {
  float out = 0.0f;
  if (!queue_.empty()) {
    const auto& front = queue_.front().samples;
    const std::int16_t d = front[position_];
    std::int16_t e = d;
    if (position_ + 1 < front.size()) {
      e = front[position_ + 1];
    } else if (queue_.size() > 1) {
      e = queue_[1].samples.front();
    }
    const std::uint64_t p = phase_;
    phase_ += kPlaybackRateHz;
    while (phase_ >= deviceRateHz_ && queuedSamples_ > 0) {
      phase_ -= deviceRateHz_;
      ++position_;
      --queuedSamples_;
      if (position_ == queue_.front().samples.size()) {
        finished.push_back(AudioRenderedEvent{std::move(queue_.front().chunkId), queuedSamples_ / 24, false});
        queue_.pop_front();
        position_ = 0;
      }
    }
    const float fd = static_cast<float>(d);
    const float fe = static_cast<float>(e);
    out = ((((fe - fd) * static_cast<float>(p)) / static_cast<float>(deviceRateHz_)) + fd) * (1.0f / 32768.0f);
    if (queuedSamples_ == 0) phase_ = 0;
  }
  feed_reference(out);
  return out;
}

void PlaybackState::feed_reference(float out) {
  referenceResampler_.process(out, [this](float sample) { reference_.push(sample); });
}

std::vector<AudioRenderedEvent> PlaybackState::flush() {
  ++generation_;
  position_ = 0;
  queuedSamples_ = 0;
  phase_ = 0;
  reference_.clear();
  referenceResampler_ = Resampler(deviceRateHz_, 16000);
  std::vector<AudioRenderedEvent> dropped;
  dropped.reserve(queue_.size());
  for (auto& chunk : queue_) dropped.push_back(AudioRenderedEvent{std::move(chunk.chunkId), 0, true});
  queue_.clear();
  return dropped;
}

}  // namespace orv::audio
