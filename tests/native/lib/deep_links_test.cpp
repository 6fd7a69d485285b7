/*
 * Checks which deep links are let through to the page, in what spelling, and how a link or a flag
 * is found on a command line. The command line step looks only at the scheme and the number of
 * arguments; choosing between pair, connect and the rest is left to the acceptance step.
 */
#include "lib/deep_links.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(DeepLinks, OnlyPairAndConnectOfTheOrvSchemeReachThePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"orv://pair?t=ABCDEFGH&s=wss://relay", "orv://pair?t=ABCDEFGH&s=wss://relay"},
      {"orv://connect?t=1", "orv://connect?t=1"},
      {"ORV://pair?t=1", "orv://pair?t=1"},
      {"Orv://connect", "orv://connect"},
      {"orv://pair/x#frag", "orv://pair/x#frag"},
      {"orv://pair?name=a b", "orv://pair?name=a%20b"},
      {"orv://PAIR?t=1", nullptr},
      {"orv://desk-login?c=1", nullptr},
      {"orv:pair?t=1", nullptr},
      {"orv:///pair", nullptr},
      {"orv://pairs", nullptr},
      {"https://pair", nullptr},
      {"orvx://pair", nullptr},
      {"pair", nullptr},
      {"", nullptr},
      {"1orv://pair", nullptr},
  };
  for (const auto& [url, accepted] : cases) {
    const auto got = accepted_deep_link(url);
    if (accepted) {
      ASSERT_TRUE(got.has_value()) << url;
      EXPECT_EQ(*got, accepted);
    } else {
      EXPECT_FALSE(got.has_value()) << url;
    }
  }
}

TEST(DeepLinks, ACommandLineCarriesALinkOnlyAsItsOneArgument) {
  const std::vector<std::string> schemes{"orv"};
  using Args = std::vector<std::string>;
  EXPECT_EQ(link_from_command_line(Args{"/bin/orv", "orv://pair?t=1"}, schemes), "orv://pair?t=1");
  // Found here although accepted_deep_link refuses it, so a caller still has to check the result.
  EXPECT_EQ(link_from_command_line(Args{"/bin/orv", "orv://desk-login?x"}, schemes), "orv://desk-login?x");
  EXPECT_FALSE(link_from_command_line(Args{"/bin/orv", "orv://pair?t=1", "--toggle"}, schemes));
  EXPECT_FALSE(link_from_command_line(Args{"/bin/orv", "--toggle", "orv://pair?t=1"}, schemes));
  EXPECT_FALSE(link_from_command_line(Args{"/bin/orv", "https://pair"}, schemes));
  EXPECT_FALSE(link_from_command_line(Args{"/bin/orv", "--toggle"}, schemes));
  EXPECT_FALSE(link_from_command_line(Args{"/bin/orv"}, schemes));
}

TEST(DeepLinks, FlagsMatchWholeArgumentsExactly) {
  const std::vector<std::string> args{"/bin/orv", "--Toggle", "--toggle=1", "-toggle", "x"};
  EXPECT_FALSE(has_flag(args, "--toggle"));
  EXPECT_TRUE(has_flag(std::vector<std::string>{"--toggle"}, "--toggle"));
}

}  // namespace
}  // namespace orv
