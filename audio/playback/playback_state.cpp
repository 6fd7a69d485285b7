/*
 * Moves each chunk through a loop: push_chunk allocates it into pending_, live_front makes it
 * current, next_sample counts its samples down, hand_back puts it into done_ and collect_finished
 * frees it. A flush only zeroes the counts and advances the generation; the pointers still finish
 * the loop, so a chunk the render side is reading is not freed under it. queued_ lists the same
 * pointers for the sides that may lock.
 */
#include "audio/playback/playback_state.h"

#include <algorithm>

namespace orv::audio {

struct PlaybackState::Chunk {
  // remaining is initialised from the member samples, which must therefore stay declared before
  // it.
  Chunk(std::string id, std::vector<std::int16_t> s)
      : chunkId(std::move(id)), samples(std::move(s)), remaining(samples.size()) {}

  std::string chunkId;
  std::vector<std::int16_t> samples;
  // Unplayed samples; 0 once played through or dropped. Whoever takes the last one reports.
  std::atomic<std::uint64_t> remaining;
  // Written by the render side before it hands the chunk back.
  bool played = false;
  std::uint64_t queuedMs = 0;
};

PlaybackState::PlaybackState(std::uint32_t deviceRateHz)
    : deviceRateHz_(deviceRateHz),
      reference_(kReferenceCapacity),
      pending_(kMaxLiveChunks),
      done_(kMaxLiveChunks),
      referenceResampler_(deviceRateHz, 16000) {}

// A chunk sits in exactly one of pending_, done_ and current_, so each is freed once; queued_
// holds only copies of the pointers.
PlaybackState::~PlaybackState() {
  Chunk* chunk = nullptr;
  while (pending_.pop(chunk)) delete chunk;
  while (done_.pop(chunk)) delete chunk;
  delete current_;
}

Result<void> PlaybackState::push_chunk(PlaybackChunk chunk) {
  if (chunk.samples.empty()) return {};
  const std::uint64_t count = chunk.samples.size();
  std::lock_guard lock(liveMutex_);
  // The limit is 1440000 unplayed samples: with 1439000 waiting, a chunk of 1000 fits and one of
  // 1001 is refused.
  if (queuedSamples_.load(std::memory_order_acquire) + count > kMaxQueuedSamples) {
    return fail("playback queue full: at most 60 s of audio can wait to be played");
  }
  if (liveChunks_ >= kMaxLiveChunks) {
    return fail("playback queue full: at most " + std::to_string(kMaxLiveChunks) + " chunks can wait to be played");
  }
  auto* queued = new Chunk(std::move(chunk.chunkId), std::move(chunk.samples));
  queued_.push_back(queued);
  ++liveChunks_;
  // Counted before the render side can see the chunk, whose subtractions could otherwise take the
  // unsigned total below zero.
  queuedSamples_.fetch_add(count, std::memory_order_acq_rel);
  pending_.push(queued);  // room: at most kMaxLiveChunks chunks are alive
  return {};
}

std::vector<AudioRenderedEvent> PlaybackState::flush() {
  std::vector<AudioRenderedEvent> dropped;
  std::lock_guard lock(liveMutex_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  reference_.clear();
  dropped.reserve(queued_.size());
  for (Chunk* chunk : queued_) {
    // The render side hands the chunk back once it sees nothing left; it frees it then.
    const std::uint64_t rest = chunk->remaining.exchange(0, std::memory_order_acq_rel);
    if (rest == 0) continue;  // played through meanwhile: the render side reports it
    // rest is what the exchange took, so no sample is subtracted both here and by the render side.
    queuedSamples_.fetch_sub(rest, std::memory_order_acq_rel);
    dropped.push_back(AudioRenderedEvent{chunk->chunkId, 0, true});
  }
  queued_.clear();
  return dropped;
}

void PlaybackState::hand_back(Chunk* chunk) {
  done_.push(chunk);  // room: at most kMaxLiveChunks chunks are alive
}

PlaybackState::Chunk* PlaybackState::live_front() {
  if (current_ && current_->remaining.load(std::memory_order_acquire) > 0) return current_;
  if (current_) hand_back(current_);
  current_ = nullptr;
  position_ = 0;
  Chunk* next = nullptr;
  while (pending_.pop(next)) {
    if (next->remaining.load(std::memory_order_acquire) > 0) return current_ = next;
    hand_back(next);  // dropped by a flush before it was reached
  }
  return nullptr;
}

const PlaybackState::Chunk* PlaybackState::live_next() const {
  Chunk* const* next = pending_.front();
  return next && (*next)->remaining.load(std::memory_order_acquire) > 0 ? *next : nullptr;
}

float PlaybackState::next_sample() {
  // phase_ and the resampler belong to the render side, so a flush only signals through the
  // generation and the restart happens here.
  if (const std::uint64_t generation = generation_.load(std::memory_order_acquire); generation != renderGeneration_) {
    // A flush: the interpolation and the reference restart.
    renderGeneration_ = generation;
    phase_ = 0;
    referenceResampler_ = Resampler(deviceRateHz_, 16000);
  }
  float out = 0.0f;
  if (Chunk* chunk = live_front()) {
    const auto& samples = chunk->samples;
    // In range, because a live chunk has samples left and position_ counts those already taken
    // from it.
    const std::int16_t d = samples[position_];
    std::int16_t e = d;
    if (position_ + 1 < samples.size()) {
      e = samples[position_ + 1];
    } else if (const Chunk* next = live_next()) {
      e = next->samples.front();
    }
    const std::uint64_t p = phase_;
    // At 48000 Hz the phase goes 0, 24000, 0: every second output lies halfway between d and e. At
    // 16000 Hz it goes 0, 8000, 0, moving on by one sample, then two.
    phase_ += kPlaybackRateHz;
    while (chunk && phase_ >= deviceRateHz_) {
      phase_ -= deviceRateHz_;
      std::uint64_t rest = chunk->remaining.load(std::memory_order_acquire);
      // Takes one sample unless a flush has zeroed the count; a plain decrement would then wrap
      // around.
      while (rest > 0 && !chunk->remaining.compare_exchange_weak(rest, rest - 1, std::memory_order_acq_rel)) {
      }
      if (rest > 0) {
        queuedSamples_.fetch_sub(1, std::memory_order_acq_rel);
        ++position_;
        if (rest == 1) {
          chunk->played = true;
          // What still waits behind this chunk, at 24 samples per millisecond: 4800 samples give
          // 200.
          chunk->queuedMs = queuedSamples_.load(std::memory_order_acquire) / 24;
        }
      }
      // This may hand the old chunk back to be freed, so its samples must not be read afterwards;
      // d and e are copies.
      chunk = live_front();  // the same chunk while it has samples left
    }
    const float fd = static_cast<float>(d);
    const float fe = static_cast<float>(e);
    out = ((((fe - fd) * static_cast<float>(p)) / static_cast<float>(deviceRateHz_)) + fd) * (1.0f / 32768.0f);
    if (!chunk) phase_ = 0;
  }
  // Silence is fed too, so the reference keeps pace with the output.
  feed_reference(out);
  return out;
}

void PlaybackState::feed_reference(float out) {
  referenceResampler_.process(out, [this](float sample) { reference_.push(sample); });
}

std::size_t PlaybackState::collect_finished(std::vector<AudioRenderedEvent>& out) {
  std::size_t reported = 0;
  Chunk* chunk = nullptr;
  while (done_.pop(chunk)) {
    {
      std::lock_guard lock(liveMutex_);
      // A flushed chunk is already gone from queued_. The others must leave it before the delete
      // below, since flush and queued_chunks follow these pointers.
      if (auto it = std::find(queued_.begin(), queued_.end(), chunk); it != queued_.end()) queued_.erase(it);
      --liveChunks_;
    }
    // Dropped chunks are freed without a record here, as flush has already returned theirs.
    if (chunk->played) {
      out.push_back(AudioRenderedEvent{std::move(chunk->chunkId), chunk->queuedMs, false});
      ++reported;
    }
    delete chunk;
  }
  return reported;
}

std::size_t PlaybackState::queued_chunks() const {
  std::lock_guard lock(liveMutex_);
  return static_cast<std::size_t>(std::count_if(queued_.begin(), queued_.end(), [](const Chunk* chunk) {
    return chunk->remaining.load(std::memory_order_acquire) > 0;
  }));
}

// position_ keeps its old value after a flush until live_front runs again, hence the check for
// samples left.
std::uint64_t PlaybackState::position() const {
  return current_ && current_->remaining.load(std::memory_order_acquire) > 0 ? position_ : 0;
}

}  // namespace orv::audio
