#pragma once
// The sample formats in which the engine opens device streams. A device whose default format is
// none of these (8-bit, 64-bit integer, 32-bit unsigned) is not opened.
#include <cstdint>
#include <string_view>

namespace orv::audio {

enum class SampleFormat : std::uint8_t {
  F64,  // 64-bit float
  F32,  // 32-bit float
  I32,  // 32-bit signed integer
  I16,  // 16-bit signed integer
  U16,  // 16-bit unsigned integer
};

// The short name used in messages: "f64", "f32", "i32", "i16", "u16".
constexpr std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F64: return "f64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I16: return "i16";
    case SampleFormat::U16: return "u16";
  }
  return "?";
}

}  // namespace orv::audio
