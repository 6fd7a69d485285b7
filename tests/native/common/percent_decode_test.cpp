/*
 * Checks lossy percent-decoding: escapes become raw bytes, byte runs that are not valid UTF-8
 * become U+FFFD, and malformed escapes stay as they were typed.
 */
#include "common/percent_decode.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PercentDecode, BytesAreDecodedAndInvalidUtf8BecomesReplacementCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"}, {"%D0%9F", "\xD0\x9F"}, {"%d0%9f", "\xD0\x9F"}, {"%FFx", "\xEF\xBF\xBDx"},
      {"100%", "100%"}, {"%4", "%4"},           {"%zz", "%zz"},         {"%%41", "%A"},
      {"a+b", "a+b"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode_lossy(text), decoded) << text;
}

TEST(PercentDecode, FormTextReadsPlusAsSpace) {
  // The typed plus becomes a space while the one decoded from %2B survives, so plus signs must not
  // be replaced in already decoded text.
  EXPECT_EQ(percent_decode_lossy("a+b%2Bc", PlusSign::space), "a b+c");
  EXPECT_EQ(percent_decode_lossy("%E2%82+", PlusSign::space), "\xEF\xBF\xBD ");
}

}  // namespace
}  // namespace orv
