#pragma once
// The queue of 24 kHz chunks played at the output device's rate by linear interpolation, with the
// reports of chunks played through, and the 16 kHz reference ring that feeds the echo canceller.
//
// Three sides share it without a lock on the device threads:
// - the command side (one thread at a time: the engine's owner serialises the commands) queues
//   chunks and flushes; it allocates each chunk;
// - the render side (the output callback) plays them: it takes chunks from a single-producer
//   single-consumer ring, never locks, allocates or frees, and hands every chunk it is done with
//   to a second ring;
// - the collecting side (a thread that may block, the engine thread) takes those chunks back,
//   turns the played-through ones into reports and frees them.
// A chunk's count of unplayed samples decides who reports it: the render side when it plays the
// last sample, the flush when it takes the rest first. The capture callback reads the reference
// ring and the generation.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/dsp/resampler.h"
#include "audio/engine/records.h"
#include "audio/playback/reference_ring.h"
#include "audio/playback/spsc_ring.h"
#include "common/result.h"

namespace orv::audio {

inline constexpr std::uint32_t kPlaybackRateHz = 24000;
inline constexpr std::size_t kReferenceCapacity = 4096;  // 256 ms at 16 kHz
// At most 60 s of audio waits in the queue; a chunk that would pass this is refused.
inline constexpr std::uint64_t kMaxQueuedSamples = 60ull * kPlaybackRateHz;
// At most this many chunks are alive (queued, or played or dropped and not yet collected).
inline constexpr std::size_t kMaxLiveChunks = 8192;

struct PlaybackChunk {
  std::string chunkId;
  std::vector<std::int16_t> samples;  // 24 kHz, never empty once queued
};

class PlaybackState {
 public:
  // deviceRateHz must be greater than zero (std::invalid_argument otherwise).
  explicit PlaybackState(std::uint32_t deviceRateHz);
  // Frees every chunk still alive; no side may use the state any more.
  ~PlaybackState();
  PlaybackState(const PlaybackState&) = delete;
  PlaybackState& operator=(const PlaybackState&) = delete;

  // Command side. An empty chunk is dropped without trace. Fails, leaving the queue as it was,
  // when the chunk would bring more than kMaxQueuedSamples into the queue or kMaxLiveChunks chunks
  // would be alive.
  Result<void> push_chunk(PlaybackChunk chunk);

  // Command side. Drops every queued chunk and restarts the reference; advances the generation so
  // that the render side restarts its counters and the capture path resets its echo canceller.
  // Answers the dropped chunks' records in queue order (queuedMs 0, flushed true), to be reported
  // by the caller.
  std::vector<AudioRenderedEvent> flush();

  // Render side: the next output sample at the device rate on the -1 ... 1 scale.
  float next_sample();

  // Collecting side: appends one record for each chunk played through since the last call, in
  // order, and frees what the render side is done with. Answers how many records it appended.
  std::size_t collect_finished(std::vector<AudioRenderedEvent>& out);

  // Capture side: the oldest 16 kHz reference sample, removed; 0 when the ring is empty.
  float pop_reference() { return reference_.pop(); }
  // Any side.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::uint64_t queued_samples() const { return queuedSamples_.load(std::memory_order_acquire); }
  std::size_t reference_size() const { return reference_.size(); }
  std::uint32_t device_rate() const { return deviceRateHz_; }
  // Command side: chunks queued and not yet played through or dropped.
  std::size_t queued_chunks() const;
  // Render side (and single-threaded tests): the index of the sample being played in the front
  // chunk (0 when there is none) and the interpolation phase.
  std::uint64_t position() const;
  std::uint64_t phase() const { return phase_; }

  struct Chunk;

 private:
  Chunk* live_front();
  const Chunk* live_next() const;
  void hand_back(Chunk* chunk);
  void feed_reference(float out);

  const std::uint32_t deviceRateHz_;
  ReferenceRing reference_;
  std::atomic<std::uint64_t> queuedSamples_{0};  // unplayed samples of the queued chunks
  std::atomic<std::uint64_t> generation_{0};

  SpscRing<Chunk*> pending_;  // command side -> render side, in queue order
  SpscRing<Chunk*> done_;     // render side -> collecting side

  // Render side only.
  Chunk* current_ = nullptr;
  std::uint64_t position_ = 0;  // index in current_ of the sample being played
  std::uint64_t phase_ = 0;     // in steps of 1/(24000 * deviceRate) s, below deviceRate between calls
  std::uint64_t renderGeneration_ = 0;
  Resampler referenceResampler_;

  // Command and collecting sides (threads that may block).
  mutable std::mutex liveMutex_;
  std::deque<Chunk*> queued_;  // every chunk pushed and neither collected nor flushed, in queue order
  std::size_t liveChunks_ = 0;
};

using SharedPlayback = std::shared_ptr<PlaybackState>;

}  // namespace orv::audio
