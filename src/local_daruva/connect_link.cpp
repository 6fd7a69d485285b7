#include "local_daruva/connect_link.h"

#include <map>
#include <optional>
#include <string>

#include "common/percent_decode.h"

namespace orv::local_daruva {
namespace {

constexpr std::string_view kPrefix = "orv://connect?";

// One code point of valid UTF-8 at text[index]; index moves past it.
char32_t next_code_point(std::string_view text, std::size_t& index) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(index);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length && index + k < text.size(); ++k) code = (code << 6) | (byte(index + k) & 0x3F);
  index += length;
  return code;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool ends_candidate(char32_t c) {
  return is_unicode_white_space(c) || c == U'"' || c == U'\'' || c == U'<' || c == U'>';
}

// From `start` up to the first white space, quote or angle bracket, or to the end of the text.
std::string_view cut_candidate(std::string_view text, std::size_t start) {
  std::size_t index = start;
  while (index < text.size()) {
    std::size_t next = index;
    if (ends_candidate(next_code_point(text, next))) break;
    index = next;
  }
  return text.substr(start, index - start);
}

// application/x-www-form-urlencoded: "+" is a space.
std::string form_decode(std::string_view part) { return percent_decode_lossy(part, PlusSign::space); }

// Name-value pairs of the query; a repeated name keeps its last value.
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view sequence = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (sequence.empty()) continue;
    const std::size_t eq = sequence.find('=');
    std::string_view name = sequence.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
    pairs[form_decode(name)] = form_decode(value);
  }
  return pairs;
}

// The query of a candidate as a URL parser sees it. The prefix fixes the scheme ("orv"), the
// host ("connect") and the start of the query, so the candidate always parses; what remains is
// the parser's trimming of trailing C0 controls and spaces and the fragment after "#".
std::string_view query_of(std::string_view candidate) {
  while (!candidate.empty() && static_cast<unsigned char>(candidate.back()) <= 0x20) candidate.remove_suffix(1);
  std::string_view query = candidate.substr(kPrefix.size());
  return query.substr(0, query.find('#'));
}

std::optional<nlohmann::json> ticket_from(std::string_view candidate) {
  const auto pairs = parse_query(query_of(candidate));
  const auto ticket = pairs.find("ticket");
  const auto server = pairs.find("server");
  if (ticket == pairs.end() || ticket->second.empty() || server == pairs.end() || server->second.empty())
    return std::nullopt;
  const auto room = pairs.find("room");
  nlohmann::json answer = {{"ok", true},
                           {"ticket", ticket->second},
                           {"server", server->second},
                           {"room", nullptr},
                           {"deeplink", std::string(candidate)}};
  if (room != pairs.end()) answer["room"] = room->second;
  return answer;
}

}  // namespace

nlohmann::json parse_connect_link(std::string_view text) {
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, at + kPrefix.size())) {
    if (auto ticket = ticket_from(cut_candidate(text, at))) return *std::move(ticket);
  }
  return {{"ok", false}, {"error", kNoTicketError}};
}

}  // namespace orv::local_daruva
