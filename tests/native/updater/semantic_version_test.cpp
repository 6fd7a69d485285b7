/*
 * Checks that version texts are read by the strict major.minor.patch grammar and ranked by
 * semantic-version precedence. A table of texts goes through parse_semver for acceptance and fault
 * text, and a further test looks at the parsed parts. The ordering tests use the helper compare,
 * which parses both texts and hands the results to compare_precedence.
 */
#include "updater/semantic_version.h"

#include <gtest/gtest.h>

namespace orv::updater {
namespace {

TEST(SemVer, ReadsOnlyTheStrictForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value and 18446744073709551616 the one
  // after it, so overflow has to be refused and not wrap to 0. A lone 0 is a legal pre-release
  // identifier, as in 0.3.7, while 01 is not.
  const Case cases[] = {
      {"1.0.0", true},
      {"0.0.0", true},
      {"10.20.30", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0+001", true},  // build identifiers may have leading zeros
      {"1.0.0-alpha+001.-", true},
      {"18446744073709551615.0.0", true},
      {"v1.0.0", false},
      {"V1.0.0", false},
      {"=1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0 ", false},
      {"1.0", false},
      {"1", false},
      {"1.0.0.0", false},
      {"", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.01", false},
      {"1.0.0-01", false},  // numeric pre-release identifier with a leading zero
      {"1.0.0-alpha.01", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-alpha..1", false},
      {"1.0.0-alpha.", false},
      {"1.0.0+build..1", false},
      {"1.0.0-al_pha", false},
      {"1.0.0+bü", false},
      {"-1.0.0", false},
      {"1.-1.0", false},
      {"1.0.x", false},
      {"18446744073709551616.0.0", false},
  };
  for (const Case& c : cases) {
    const auto version = parse_semver(c.text);
    EXPECT_EQ(version.ok(), c.valid) << c.text;
    if (!version.ok()) {
      // Position 0 means the message has to start with the input in quotes; what follows the
      // phrase is left open.
      EXPECT_EQ(version.error().find(std::string("\"") + c.text + "\" is not a semantic version"), 0u);
    }
  }
}

TEST(SemVer, KeepsTheParts) {
  const auto v = parse_semver("2.13.4-rc.10+linux.x86-64");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().major, 2u);
  EXPECT_EQ(v.value().minor, 13u);
  EXPECT_EQ(v.value().patch, 4u);
  // Pre-release identifiers come split at the dots and stay text, even the numeric 10; the build
  // part stays whole.
  EXPECT_EQ(v.value().preRelease, (std::vector<std::string>{"rc", "10"}));
  EXPECT_EQ(v.value().build, "linux.x86-64");
}

// Both texts must be valid, since value() is taken without asking ok() first. Callers look at the
// sign of the result, not its size.
int compare(const char* a, const char* b) {
  return compare_precedence(parse_semver(a).value(), parse_semver(b).value());
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"0.9.99",
                             "1.0.0-0",
                             "1.0.0-2",
                             "1.0.0-10",
                             "1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.1",
                             "1.1.0",
                             "1.10.0",
                             "2.0.0",
                             "10.0.0",
                             "18446744073709551615.0.0"};
  // The 18 entries give 17 neighbouring pairs. Asking in both directions catches a comparison that
  // answers "lower" whatever the order.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(compare(ascending[i], ascending[i + 1]), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(ascending[i + 1], ascending[i]), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Long numeric identifiers compare as numbers, not as text; upper case sorts before lower.
  EXPECT_LT(compare("1.0.0-99999999999999999999", "1.0.0-100000000000000000000"), 0);
  // In ASCII, B is 0x42 and a is 0x61, so Beta ranks below alpha against the alphabet.
  EXPECT_LT(compare("1.0.0-Beta", "1.0.0-alpha"), 0);
}

TEST(SemVer, BuildMetadataHasNoPrecedence) {
  EXPECT_EQ(compare("1.0.0+a", "1.0.0+b"), 0);
  EXPECT_EQ(compare("1.0.0", "1.0.0+20260101"), 0);
  EXPECT_EQ(compare("1.0.0-rc.1+x", "1.0.0-rc.1"), 0);
  // Ignoring the build part must not drop the pre-release part with it: rc.1 stays below the plain
  // release.
  EXPECT_LT(compare("1.0.0-rc.1+zzz", "1.0.0"), 0);
}

}  // namespace
}  // namespace orv::updater
