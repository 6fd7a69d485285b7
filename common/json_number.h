#pragma once
// Decimal forms of floating-point numbers for the host's JSON texts and messages.
#include <string>

namespace orv {

// The shortest decimal that reads back as the same double, in plain (non-exponent) notation and
// always with a fraction: 5.0, 1000.0, 0.25. Used where a received number is described in a message.
std::string describe_double(double value);

// The shortest decimal that reads back as the same single-precision value, as a JSON number
// (0.1, 1, 1e-05, -0.25); "null" for NaN and the infinities, which JSON cannot carry.
std::string json_float(float value);

}  // namespace orv
