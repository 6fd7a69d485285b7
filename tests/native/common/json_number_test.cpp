/*
 * Checks the two number writers: describe_double keeps a fraction on whole values, json_float does
 * not.
 */
#include "common/json_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orv {
namespace {

TEST(JsonNumber, DescribesDoublesShortestWithAFraction) {
  // Large values are written out in full, without an exponent.
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"}, {1e3, "1000.0"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {0.1, "0.1"}, {1e21, "1000000000000000000000.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_double(value), text);
}

TEST(JsonNumber, WritesFloatsInTheirOwnShortestForm) {
  // 0.1f widened to double would print as 0.10000000149011612; the shortest text that reads back
  // as the same float is 0.1.
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {-0.25f, "-0.25"},
      {0.0f, "0"},
      {1e-5f, "1e-05"},
      {0.13310136f, "0.13310136"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(json_float(value), text);
    EXPECT_EQ(std::stof(json_float(value)), value);
  }
  // JSON has no way to write NaN or infinity, so both become null.
  EXPECT_EQ(json_float(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(json_float(-std::numeric_limits<float>::infinity()), "null");
}

}  // namespace
}  // namespace orv
