#include "common/utf8.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Utf8, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xD0\xBF\xF0\x9F\x94\x91", "\xD0\xBF\xF0\x9F\x94\x91"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong lead, then a stray continuation
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(Utf8, CountsUtf16CodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xD0\xBF\xD1\x80"), 2u);   // two Cyrillic letters
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);       // the euro sign
  EXPECT_EQ(utf16_length("\xF0\x9F\x94\x91x"), 3u);  // a surrogate pair and one more
}

}  // namespace
}  // namespace orv
