#pragma once
// Sample conversions between the device formats and the engine's single-precision scale, where
// full-scale 16-bit audio runs from -1.0 to just below +1.0.
#include <cmath>
#include <cstdint>

namespace orv::audio {

// Device sample to single precision. Non-finite floats become 0: one NaN from a device would
// otherwise stick in the canceller's and the limiter's state until their next reset.
inline float to_float_sample(double s) {
  const float v = static_cast<float>(s);
  return std::isfinite(v) ? v : 0.0f;
}
inline float to_float_sample(float s) { return std::isfinite(s) ? s : 0.0f; }
inline float to_float_sample(std::int32_t s) { return static_cast<float>(s) * (1.0f / 2147483648.0f); }
inline float to_float_sample(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }
inline float to_float_sample(std::uint16_t s) {
  return static_cast<float>(static_cast<std::int32_t>(s) - 32768) * (1.0f / 32768.0f);
}

// Single precision to a device sample (v is never NaN: it comes from 16-bit audio).
template <class Sample>
Sample from_float_sample(float v);

template <>
inline double from_float_sample<double>(float v) {
  return static_cast<double>(v);
}
template <>
inline float from_float_sample<float>(float v) {
  return v;
}
template <>
inline std::int32_t from_float_sample<std::int32_t>(float v) {
  // Truncated toward zero, saturated to the 32-bit range; NaN gives 0.
  const double scaled = std::trunc(static_cast<double>(v) * 2147483648.0);
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(scaled);
}
template <>
inline std::int16_t from_float_sample<std::int16_t>(float v) {
  float scaled = v * 32768.0f;
  if (!(scaled == scaled)) return 0;
  scaled = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
  return static_cast<std::int16_t>(scaled);  // truncates toward zero
}
template <>
inline std::uint16_t from_float_sample<std::uint16_t>(float v) {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(from_float_sample<std::int16_t>(v)) + 32768);
}

// The engine's output sample rounded to 16 bits: halves away from zero, clamped.
inline std::int16_t round_to_pcm16(float z) {
  float s = std::round(z * 32768.0f);
  if (!(s == s)) return 0;
  s = s < -32768.0f ? -32768.0f : (s > 32767.0f ? 32767.0f : s);
  return static_cast<std::int16_t>(s);
}

}  // namespace orv::audio
