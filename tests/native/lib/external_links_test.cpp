/*
 * Checks which URIs the link filter hands to the system handler. The table runs one predicate over
 * accepted and rejected spellings, and the second test calls the narrower login-link predicate
 * directly. Neither test opens a link.
 */
#include "lib/external_links.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(ExternalLinks, OnlyWebMailAndTelegramLoginLinksReachTheSystemHandler) {
  // Near misses differ from an accepted login link by one detail: two trailing "=" pass, three
  // fail. The Cyrillic row splits its literal because "bc" would otherwise be read as more digits
  // of the hex escape.
  const std::pair<const char*, bool> cases[] = {
      {"tg://login?token=AQADx7Zk1n0Qb2c3", true},
      {"tg://login?token=a_b-C9", true},
      {"tg://login?token=abc=", true},
      {"tg://login?token=abc==", true},
      {"tg://login?token=abc===", false},
      {"tg://login?token=", false},
      {"tg://login?token==", false},
      {"tg://login?token=ab=c", false},
      {"tg://login?token=abc&next=1", false},
      {"tg://login?token=abc#x", false},
      {"tg://login?token=abc ", false},
      {"tg://login?token=abc\n", false},
      {"tg://login?token=ab%20c", false},
      {"tg://login?token=\xd0\xb0"
       "bc",
       false},
      {"tg://login?tokens=abc", false},
      {"tg://login/?token=abc", false},
      {"tg://resolve?domain=abc", false},
      {"tg://msg?text=abc&to=+79991234567", false},
      {"TG://login?token=abc", false},
      {"tg:login?token=abc", false},
      {"tgx://login?token=abc", false},
      {" tg://login?token=abc", false},
      {"javascript:alert(1)", false},
      {"javascript://tg://login?token=abc", false},
      {"file:///etc/passwd", false},
      {"orv-app://localhost/index.html", false},
      {"data:text/html,x", false},
      {"ftp://example.org", false},
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"mailto:ivan@example.org", true},
      {"", false},
  };
  for (const auto& [uri, handed] : cases) EXPECT_EQ(opens_with_system_handler(uri), handed) << uri;
}

TEST(ExternalLinks, TheLoginLinkRuleAdmitsNoWebAddress) {
  EXPECT_TRUE(is_telegram_login_link("tg://login?token=abc"));
  EXPECT_FALSE(is_telegram_login_link("https://t.me/login?token=abc"));
  // The explicit length 22 keeps the NUL and the "x" in the view; built from the pointer alone, it
  // would stop after 20 characters and equal the accepted link above.
  EXPECT_FALSE(is_telegram_login_link(std::string_view("tg://login?token=abc\0x", 22)));
}

}  // namespace
}  // namespace orv
