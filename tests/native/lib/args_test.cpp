#include "lib/command_args.h"

#include <gtest/gtest.h>

#include "lib/command_payload.h"

namespace orv {
namespace {

TEST(CommandArgs, DescribesReceivedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"-0.0", "floating point `-0.0`"},
      {"5e-1", "floating point `0.5`"},
      {"\"\"", "string \"\""},
      {"\"\\u00e9\\u007f\"", "string \"é\\u{7f}\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [json, given] : cases) EXPECT_EQ(describe_json_value(nlohmann::json::parse(json)), given) << json;
}

TEST(CommandArgs, ProgrammaticIntegersReadLikeParsedOnes) {
  CommandPayload payload;
  payload.value = {{"offset", 5}, {"length", -1}};
  const ArgReader reader("read_file_chunk", payload);
  EXPECT_EQ(reader.u64("offset").value(), 5u);
  EXPECT_EQ(reader.usize("length").error(),
            "invalid args `length` for command `read_file_chunk`: invalid value: integer `-1`, expected usize");
}

TEST(CommandPayload, NotesKeysRepeatedInsideAnArgumentOnly) {
  auto payload = parse_command_payload(
      R"({"a":{"x":1,"y":{"z":1,"z":2},"x":2},"b":[{"k":1,"k":2}],"c":{"p":1},"c":{"q":1,"q":2},"d":1,"d":2})");
  ASSERT_TRUE(payload.ok());
  const auto& repeated = payload.value().repeatedKeys;
  EXPECT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated.at("a"), "x");
  EXPECT_EQ(repeated.at("c"), "q");
  EXPECT_EQ(payload.value().value["d"], 2);  // the outer object keeps the last value
}

TEST(CommandPayload, MalformedTextFails) {
  EXPECT_FALSE(parse_command_payload("{\"a\":").ok());
  EXPECT_FALSE(parse_command_payload("").ok());
}

}  // namespace
}  // namespace orv
