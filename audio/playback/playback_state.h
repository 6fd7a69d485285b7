#pragma once
// The queue of 24 kHz chunks played at the output device's rate by linear interpolation, with the
// reports of chunks played through, and the 16 kHz reference ring that feeds the echo canceller.
// Not locked by itself: its owners share it as a LockedPlayback and take that lock around every use.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/dsp/resampler.h"
#include "audio/engine/records.h"
#include "audio/playback/reference_ring.h"
#include "common/result.h"

namespace orv::audio {

inline constexpr std::uint32_t kPlaybackRateHz = 24000;
inline constexpr std::size_t kReferenceCapacity = 4096;  // 256 ms at 16 kHz
// At most 60 s of audio waits in the queue; a chunk that would pass this is refused.
inline constexpr std::uint64_t kMaxQueuedSamples = 60ull * kPlaybackRateHz;

struct PlaybackChunk {
  std::string chunkId;
  std::vector<std::int16_t> samples;  // 24 kHz, never empty once queued
};

class PlaybackState {
 public:
  // deviceRateHz must be greater than zero (std::invalid_argument otherwise).
  explicit PlaybackState(std::uint32_t deviceRateHz);

  // An empty chunk is dropped without trace. Fails, leaving the queue as it was, when the chunk
  // would bring more than kMaxQueuedSamples into the queue.
  Result<void> push_chunk(PlaybackChunk chunk);

  // The next output sample at the device rate on the -1 ... 1 scale; appends to finished one
  // record for each chunk whose last sample was passed during the call.
  float next_sample(std::vector<AudioRenderedEvent>& finished);

  // Oldest 16 kHz reference sample, removed; 0 when the ring is empty.
  float pop_reference() { return reference_.pop(); }

  // Drops every queued chunk and restarts the counters and the reference; advances the generation
  // so the capture path resets its echo canceller. Answers the dropped chunks' records in queue
  // order (queuedMs 0, flushed true), to be reported once the lock has been released.
  std::vector<AudioRenderedEvent> flush();

  std::uint64_t generation() const { return generation_; }
  std::uint64_t queued_samples() const { return queuedSamples_; }
  std::uint64_t position() const { return position_; }
  std::uint64_t phase() const { return phase_; }
  std::size_t queued_chunks() const { return queue_.size(); }
  std::size_t reference_size() const { return reference_.size(); }
  std::uint32_t device_rate() const { return deviceRateHz_; }

 private:
  void feed_reference(float out);

  std::deque<PlaybackChunk> queue_;
  ReferenceRing reference_;
  Resampler referenceResampler_;
  std::uint64_t position_ = 0;       // index in the front chunk of the sample being played
  std::uint64_t queuedSamples_ = 0;  // front chunk from position_ on, plus all later chunks
  std::uint64_t phase_ = 0;          // in steps of 1/(24000 * deviceRate) s, below deviceRate between calls
  std::uint64_t generation_ = 0;
  std::uint32_t deviceRateHz_;
};

// The playback state as the engine's commands and both device callbacks share it: the lock is the
// playback lock, taken alone (never together with the control lock) and released before any sink runs.
struct LockedPlayback {
  explicit LockedPlayback(std::uint32_t deviceRateHz) : state(deviceRateHz) {}
  std::mutex mutex;
  PlaybackState state;
};

using SharedPlayback = std::shared_ptr<LockedPlayback>;

}  // namespace orv::audio
