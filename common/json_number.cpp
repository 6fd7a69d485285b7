/*
 * Prints numbers with std::to_chars, whose output does not depend on the locale, once NaN and the
 * infinities are dealt with.
 */
#include "json_number.h"

#include <charconv>
#include <cmath>

namespace orv {

std::string describe_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation runs long: the largest double has 309 digits before the point.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string json_float(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("null");
}

}  // namespace orv
