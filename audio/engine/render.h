#pragma once
// The output stream's callback: fills each device buffer from the playback queue, the same value
// on every channel. It takes no lock, allocates and frees nothing: the chunks it plays through go
// back to the playback state's collecting side, which reports them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/engine/sample_format.h"
#include "audio/playback/playback_state.h"

namespace orv::audio {

class RenderState {
 public:
  RenderState(SharedPlayback playback, std::uint32_t channels);

  // One buffer of interleaved samples to fill; an incomplete device frame at the end gets a
  // value of its own as well.
  void on_buffer(std::span<double> buffer);
  void on_buffer(std::span<float> buffer);
  void on_buffer(std::span<std::int32_t> buffer);
  void on_buffer(std::span<std::int16_t> buffer);
  void on_buffer(std::span<std::uint16_t> buffer);
  void on_buffer(SampleFormat format, void* data, std::size_t sampleCount);

 private:
  template <class Sample>
  void run_buffer(std::span<Sample> buffer);

  SharedPlayback playback_;
  std::uint32_t channels_;
};

}  // namespace orv::audio
