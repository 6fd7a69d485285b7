/*
 * Decodes PCM bytes by shifting, independently of the host's byte order: 0x00 followed by 0x80
 * gives -32768.
 */
#include "audio/playback/pcm16.h"

namespace orv::audio {

std::vector<std::int16_t> pcm16le_to_samples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

}  // namespace orv::audio
