/*
 * Checks encode_base64 and decode_base64 against known pairs, against malformed texts with their
 * exact errors, and against each other over growing inputs.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, EncodesWithPaddingRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(std::string_view(plain)), encoded);
    auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(as_text(decoded.value()), plain);
  }
}

TEST(Base64, RefusesNonCanonicalFormsWithTheirTexts) {
  // Symbols are given as character codes and offsets count from 0. In Zh== the h stands for 33,
  // binary 100001, but a single byte uses only its top two bits, so the rest must be zero as in g,
  // 32. Likewise 9 is 61 where 8, 60, would be right. Five symbols are a bad length with or
  // without padding, as one is left over.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm=vYmFy", "Invalid symbol 61, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryTailLength) {
  std::vector<std::uint8_t> bytes;
  // Round i tests a length of i, from 0 to 257, so each remainder modulo 3 recurs. As 37 is odd,
  // 256 steps of it modulo 256 give every byte value once.
  for (int i = 0; i < 258; ++i) {
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), bytes);
    bytes.push_back(static_cast<std::uint8_t>(i * 37));
  }
}

}  // namespace
}  // namespace orv
