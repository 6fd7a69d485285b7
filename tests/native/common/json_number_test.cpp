#include "common/json_number.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(JsonNumber, DescribesDoublesShortestWithAFraction) {
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"}, {1e3, "1000.0"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {0.1, "0.1"}, {1e21, "1000000000000000000000.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_double(value), text);
}

}  // namespace
}  // namespace orv
