/*
 * Checks parse_connect_link, which searches a program's output for a connect link and answers with
 * a JSON object, either the link's decoded parts or an error. One table pairs output texts with
 * whole expected answers, covering where a link ends, how its query is decoded and which candidate
 * wins. A second test fixes the exact serialized text.
 */
#include "local_daruva/connect_link.h"

#include <gtest/gtest.h>

namespace orv::local_daruva {
namespace {

using nlohmann::json;

// The room is a json value, not a string, so that a link without a room (null) can be told from
// one with an empty room ("").
json success(const char* ticket, const char* server, json room, const char* deeplink) {
  return {{"ok", true}, {"ticket", ticket}, {"server", server}, {"room", room}, {"deeplink", deeplink}};
}

TEST(ParseConnectLink, PicksTheFirstUsableLinkByTheCuttingAndQueryRules) {
  struct Case {
    const char* name;
    std::string output;
    // The whole answer is compared, so an unexpected extra key fails as well. The deeplink in it
    // is the link as cut from the output, with its escapes not decoded.
    json expected;
  };
  // Shared by the rows without a usable link: one that lacks a non-empty ticket or a server gives
  // the same answer as no link at all.
  const json none = {{"ok", false}, {"error", "orvctl did not return a connection ticket"}};
  const Case cases[] = {
      {"plain line",
       "Ticket ready\norv://connect?ticket=AB12CD34&server=wss%3A%2F%2Frelay.example&room=pair-AB12CD34\n",
       success("AB12CD34", "wss://relay.example", "pair-AB12CD34",
               "orv://connect?ticket=AB12CD34&server=wss%3A%2F%2Frelay.example&room=pair-AB12CD34")},
      {"no room is null", "orv://connect?ticket=T&server=S",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"empty room stays empty",
       "orv://connect?ticket=T&server=S&room=", success("T", "S", "", "orv://connect?ticket=T&server=S&room=")},
      {"missing server skips to the next link", "orv://connect?ticket=A\norv://connect?ticket=B&server=S",
       success("B", "S", nullptr, "orv://connect?ticket=B&server=S")},
      {"empty ticket is not usable", "orv://connect?ticket=&server=S", none},
      {"full stop stays in the value", "Open orv://connect?server=S&ticket=T.",
       success("T.", "S", nullptr, "orv://connect?server=S&ticket=T.")},
      {"double quotes end the link", "{\"link\":\"orv://connect?ticket=T&server=S\"}",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"angle brackets end the link", "<orv://connect?ticket=T&server=S>",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"apostrophe ends the link", "'orv://connect?ticket=T&server=S'",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"CRLF ends the link", "orv://connect?ticket=T&server=S\r\n",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"no-break space ends the link", "orv://connect?ticket=T&server=S\xC2\xA0tail",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"ideographic space ends the link", "orv://connect?ticket=T&server=S\xE3\x80\x80tail",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S")},
      {"repeated ticket keeps the last", "orv://connect?ticket=A&server=S&ticket=B",
       success("B", "S", nullptr, "orv://connect?ticket=A&server=S&ticket=B")},
      {"plus and percent escapes decode", "orv://connect?ticket=T&server=S&room=a+b%20c%C3%A9",
       success("T", "S", "a b c\xC3\xA9", "orv://connect?ticket=T&server=S&room=a+b%20c%C3%A9")},
      {"invalid escapes stay literal", "orv://connect?ticket=%zz&server=%4",
       success("%zz", "%4", nullptr, "orv://connect?ticket=%zz&server=%4")},
      {"invalid UTF-8 in an escape is replaced", "orv://connect?ticket=%FF&server=S",
       success("\xEF\xBF\xBD", "S", nullptr, "orv://connect?ticket=%FF&server=S")},
      {"fragment is not part of the query", "orv://connect?ticket=T&server=S#room=x",
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S#room=x")},
      {"a comma stays in the value", "orv://connect?ticket=A,orv://connect?ticket=B&server=S",
       success("A,orv://connect?ticket=B", "S", nullptr, "orv://connect?ticket=A,orv://connect?ticket=B&server=S")},
      {"a link inside a rejected candidate is still found", "orv://connect?x=orv://connect?ticket=B&server=S",
       success("B", "S", nullptr, "orv://connect?ticket=B&server=S")},
      {"prefix is case-sensitive", "ORV://connect?ticket=T&server=S\norv://Connect?ticket=T&server=S", none},
      {"pair links are not connect links", "orv://pair?ticket=T&server=S", none},
      {"trailing control characters are trimmed like a URL parser does",
       std::string("orv://connect?ticket=T&server=S\x01", 32),
       success("T", "S", nullptr, "orv://connect?ticket=T&server=S\x01")},
      {"empty output", "", none},
      {"bare prefix", "orv://connect?", none},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_connect_link(c.output), c.expected) << c.name;
}

TEST(ParseConnectLink, AnswersWithSortedKeys) {
  // Compares text, since comparing json objects would not show the order of the keys.
  EXPECT_EQ(parse_connect_link("orv://connect?ticket=T&server=S").dump(),
            R"({"deeplink":"orv://connect?ticket=T&server=S","ok":true,"room":null,"server":"S","ticket":"T"})");
  EXPECT_EQ(parse_connect_link("nothing").dump(),
            R"({"error":"orvctl did not return a connection ticket","ok":false})");
}

}  // namespace
}  // namespace orv::local_daruva
