/*
 * Splits a link into scheme and host, and rebuilds its text in a form that can be passed on. The
 * command-line and page checks both go through this one parser, decide on the parsed parts and
 * return the rebuilt text instead of the input.
 */
#include "lib/deep_links.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orv {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7f can have.
bool scheme_char(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

// A percent sign is kept, so text that is already encoded is not encoded twice: "a b%20" becomes
// "a%20b%20".
std::string encode_unsafe(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f) {
      // Room for the percent sign, two hex digits and the terminating zero.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::optional<ParsedLink> parse_link(std::string_view text) {
  // Surrounding white space is not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  if (!std::all_of(text.begin(), text.begin() + colon, [](char c) { return scheme_char(c); })) return std::nullopt;
  ParsedLink link;
  link.scheme.reserve(colon);
  for (char c : text.substr(0, colon)) link.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    // When no delimiter follows, npos minus 2 is still far beyond the end, so substr takes all
    // that remains.
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // "user@pair:80/x" leaves the host "pair". A bracketed IPv6 address has colons of its own, so
    // nothing is cut when a closing bracket is present.
    if (const std::size_t port = authority.rfind(':');
        port != std::string_view::npos && authority.find(']') == std::string_view::npos)
      authority = authority.substr(0, port);
    link.host = std::string(authority);
  }
  // Built from rest, not from host, so user info, port and capitals in the host stay in the text.
  link.normalized = link.scheme + ":" + encode_unsafe(rest);
  return link;
}

std::optional<std::string> link_from_command_line(std::span<const std::string> args,
                                                  std::span<const std::string> schemes) {
  if (args.size() != 2) return std::nullopt;
  const auto link = parse_link(args[1]);
  // The parsed scheme is in lower case, so an entry in schemes with capitals can never match.
  if (!link || std::find(schemes.begin(), schemes.end(), link->scheme) == schemes.end()) return std::nullopt;
  return link->normalized;
}

std::optional<std::string> accepted_deep_link(std::string_view url) {
  const auto link = parse_link(url);
  if (!link || link->scheme != "orv" || (link->host != "pair" && link->host != "connect")) return std::nullopt;
  return link->normalized;
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [flag](const std::string& a) { return a == flag; });
}

}  // namespace orv
