/*
 * Pins credential_entry_id to fixed digests, 64 lower-case hex digits over a JSON array of service
 * and key whose strings are escaped as json_string_literal does. The vault tests look secrets up
 * under this id, so a changed digest would no longer find entries stored earlier.
 */
#include "keyring_store/entry_id.h"

#include <gtest/gtest.h>

namespace orv::keyring {
namespace {

TEST(EntryId, HashesTheCompactJsonArrayOfServiceAndKey) {
  EXPECT_EQ(credential_entry_id("orv", "orv.agent.secret.abc"),
            "c10a2adcc4c9d0d55d239f4fd563af14901b0b867cbf8863033d52f593b30be1");
  EXPECT_EQ(credential_entry_id("diagnostic", "42"),
            "167cb70101524396677e5b7f6b0d0bf7b6875ad11b9e6931e340132844b1099b");
}

TEST(EntryId, HashesEscapedTextsWithTheMinimalEscapes) {
  // service a"b, key c\d LF U+0001 / U+007F é: only the quote, the backslash and the control
  // characters are escaped.
  const std::string key = "c\\d\n\x01/\x7f\xC3\xA9";
  EXPECT_EQ(json_string_literal(key), "\"c\\\\d\\n\\u0001/\x7f\xC3\xA9\"");
  EXPECT_EQ(credential_entry_id("a\"b", key), "1f15f68d2352e61130275603126c05a4e4104609756bd5ef6ab53693b129104b");
}

TEST(EntryId, EscapesEveryControlCharacter) {
  // The NUL case needs the counted constructor, because a plain "\0" literal would convert to an
  // empty string. 0x1f and the space mark the boundary: the last escaped control character and the
  // first one left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"\b", "\\b"},       {"\t", "\\t"},       {"\n", "\\n"},
      {"\f", "\\f"},       {"\r", "\\r"},       {std::string(1, '\0'), "\\u0000"},
      {"\x0b", "\\u000b"}, {"\x1f", "\\u001f"}, {" ", " "},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(json_string_literal(text), "\"" + escaped + "\"");
}

TEST(EntryId, DiffersByServiceAndIsStableLowerCaseHex) {
  const std::string a = credential_entry_id("orv", "k");
  EXPECT_NE(a, credential_entry_id("other", "k"));
  // Joined with a bare comma, both pairs would read a,b,c; the quotes in ["a,b","c"] and
  // ["a","b,c"] keep them apart.
  EXPECT_NE(credential_entry_id("a,b", "c"), credential_entry_id("a", "b,c"));
  EXPECT_EQ(a, credential_entry_id("orv", "k"));
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace orv::keyring
