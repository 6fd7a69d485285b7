#pragma once
// `orv:` links: which command lines carry one, and which links reach the page.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct ParsedLink {
  std::string scheme;      // lower case
  std::string host;        // as written (empty when the link has none)
  std::string normalized;  // the link's text with its scheme in lower case and unsafe bytes percent-encoded
};

// Parses an absolute URL ("scheme:rest"); none when the text is not one.
std::optional<ParsedLink> parse_link(std::string_view text);

// The link given on a command line: exactly the program path and one argument that parses as a
// URL whose scheme is in `schemes`.
std::optional<std::string> link_from_command_line(std::span<const std::string> args,
                                                  std::span<const std::string> schemes);

// The text the page receives for an accepted link: scheme "orv" and host exactly "pair" or
// "connect"; none for anything else (desk-login links, other hosts, hosts in capitals).
std::optional<std::string> accepted_deep_link(std::string_view url);

// Whether any argument is exactly `flag`.
bool has_flag(std::span<const std::string> args, std::string_view flag);

}  // namespace orv
