/*
 * Checks how JSON arguments are parsed, read as typed values and described in error messages.
 * Payload text becomes a JSON value plus a note of keys repeated inside an argument, which the
 * parsed value alone can no longer show. The parser's own results and messages serve as the
 * reference for long strings, so the separate path for them must not be noticeable from outside.
 */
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
  // The JSON library stores these C++ ints as signed, whereas it parses a non-negative literal as
  // unsigned; the reader has to accept 5 in either form.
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
  // Only keys directly inside an argument's object count: "a" notes x, not the z repeated deeper
  // down, and the objects in the array "b" add nothing. Of the two "c" arguments the last one
  // counts, which repeats q. The outer "d" is not noted.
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

// Long string values are read apart from the rest of the text; the parsed value, the repeated
// keys and the messages of malformed text are what the parser alone gives.
TEST(CommandPayload, LongStringsParseAsTheParserAloneWouldParseThem) {
  const std::string longText(9000, 'Q');
  // Two- and four-byte characters sit in the middle, 6006 bytes in all, so multi-byte text takes
  // the long path too.
  const std::string longUtf8 = std::string(3000, 'x') + "\xD0\x9F\xF0\x9F\x94\x91" + std::string(3000, 'y');
  const std::string cases[] = {
      R"({"path":"a","dataBase64":")" + longText + R"(","truncate":true})",
      R"({"a":[")" + longText + R"(",{"b":")" + longUtf8 + R"("}],"c" : ")" + longText + R"("})",
      R"({")" + longText + R"(":1,"v":")" + longText + R"("})",                // a long key stays
      R"({"v":")" + longText + R"(\n"})",                                      // escaped: parsed as it is
      R"({"v":")" + longText + R"(","w":"\u0000orv-lifted-0"})",               // writes U+0000
      R"({"s":{"k":1,"k":")" + longText + R"("},"v":")" + longText + R"("})",  // repetition noted
  };
  for (const auto& text : cases) {
    auto payload = parse_command_payload(text);
    ASSERT_TRUE(payload.ok()) << payload.error();
    EXPECT_EQ(payload.value().value, nlohmann::json::parse(text)) << text.substr(0, 40);
  }
  EXPECT_EQ(parse_command_payload(cases[5]).value().repeatedKeys.at("s"), "k");

  const std::string malformed[] = {
      R"({"v":")" + longText + R"(", x})",
      R"({"v":")" + longText + "\xFF" + R"("})",  // invalid UTF-8
      R"({"v":")" + longText,                     // unterminated
  };
  for (const auto& text : malformed) {
    // Taken from the parser at run time, so the comparison holds the exact message, including the
    // position in the original text.
    std::string expected;
    try {
      [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      expected = e.what();
    }
    auto payload = parse_command_payload(text);
    ASSERT_FALSE(payload.ok());
    EXPECT_EQ(payload.error(), expected);
  }
}

}  // namespace
}  // namespace orv
