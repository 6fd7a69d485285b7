#pragma once
// 16-bit little-endian PCM bytes to samples.
#include <cstdint>
#include <span>
#include <vector>

namespace orv::audio {

// Each pair of bytes becomes one signed sample; a trailing odd byte is ignored.
std::vector<std::int16_t> pcm16le_to_samples(std::span<const std::uint8_t> bytes);

}  // namespace orv::audio
