/*
 * Pins the JSON text of a vault map in both directions: ids to strings or nulls, written in one
 * compact sorted form and read back with free spacing but strict types.
 */
#include "keyring_store/vault_map.h"

#include <gtest/gtest.h>

namespace orv::keyring {
namespace {

TEST(VaultMap, WritesCompactlyInAscendingIdOrderWithNullMarks) {
  const VaultMap map{{"b", "two"}, {"a", std::nullopt}, {"B", "q\"\n"}};
  // The order is by byte value, so "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(write_vault_map(map), "{\"B\":\"q\\\"\\n\",\"a\":null,\"b\":\"two\"}");
  EXPECT_EQ(write_vault_map({}), "{}");
}

TEST(VaultMap, ReadsLenientlyAndRoundTrips) {
  const VaultMap map{{"x", "\xF0\x9F\x94\x91 secret"}, {"y", std::nullopt}, {"", ""}};
  auto back = parse_vault_map(write_vault_map(map));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), map);

  auto spaced = parse_vault_map(" {\n \"a\" : \"1\" ,\t\"b\":null }\r\n ");
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(spaced.value(), (VaultMap{{"a", "1"}, {"b", std::nullopt}}));
}

// The last value wins whichever kind it is: a null replaces "1" and "2" replaces a null.
TEST(VaultMap, ARepeatedIdKeepsItsLastValue) {
  auto map = parse_vault_map(R"({"a":"1","a":null,"b":null,"b":"2"})");
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(map.value(), (VaultMap{{"a", std::nullopt}, {"b", "2"}}));
}

TEST(VaultMap, RefusesWhatIsNotAMapOfStringsAndNulls) {
  // Besides wrong types, text after the closing brace, a trailing comma and single quotes are
  // refused.
  for (const char* text : {"", "[]", "\"s\"", "null", R"({"a":1})", R"({"a":["x"]})", R"({"a":"1"} x)",
                           R"({"a":"1"}{})", R"({"a":"1",})", R"({'a':'1'})"}) {
    auto map = parse_vault_map(text);
    EXPECT_FALSE(map.ok()) << text;
    if (!map.ok()) {
      EXPECT_FALSE(map.error().empty());
    }
  }
}

}  // namespace
}  // namespace orv::keyring
