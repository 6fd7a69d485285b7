/*
 * Makes a page and its policy agree before they are served together. The policy text is split into
 * directives, placeholders in the HTML become nonces, and those nonces plus the hashes of the same
 * kind are appended to the matching directive. prepare_page does this for scripts and then for
 * styles on one shared page and directive list, and only then writes the list back as text.
 */
#include "context/assets/page_policy.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace orv::context {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Segments without a word, such as the one after a trailing ";", yield no directive, so an empty
// policy gives an empty list.
std::vector<Directive> parse_policy(std::string_view csp) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= csp.size()) {
    const std::size_t end = std::min(csp.find(';', start), csp.size());
    std::istringstream words{std::string(csp.substr(start, end - start))};
    Directive directive;
    if (words >> directive.name) {
      for (std::string source; words >> source;) directive.sources.push_back(std::move(source));
      directives.push_back(std::move(directive));
    }
    // After the last segment end equals the size, so start passes it and the loop ends.
    start = end + 1;
  }
  return directives;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string csp;
  for (const auto& directive : directives) {
    if (!csp.empty()) csp += "; ";
    csp += directive.name;
    for (const auto& source : directive.sources) csp += " " + source;
  }
  return csp;
}

// Replaces each occurrence of `token` by its own fresh nonce; answers the nonces in page order.
std::vector<std::uint64_t> replace_tokens(std::string& html, std::string_view token,
                                          const std::function<std::uint64_t()>& nonce) {
  std::vector<std::uint64_t> nonces;
  for (std::size_t at = html.find(token); at != std::string::npos; at = html.find(token, at)) {
    nonces.push_back(nonce());
    const std::string text = std::to_string(nonces.back());
    html.replace(at, token.size(), text);
    at += text.size();
  }
  return nonces;
}

void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::uint64_t>& nonces, std::span<const PolicyHash> hashes,
                      PolicyHashKind kind) {
  std::vector<std::string> added;
  for (const auto n : nonces) added.push_back("'nonce-" + std::to_string(n) + "'");
  for (const auto& hash : hashes)
    if (hash.kind == kind) added.emplace_back(hash.source);
  // With nothing to add the directive stays as it was. That matters because browsers ignore
  // 'unsafe-inline' in a list that holds a nonce or hash.
  if (added.empty()) return;

  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  // A new directive replaces the browser's fallback to default-src, hence the 'self' added below.
  if (it == directives.end()) it = directives.insert(directives.end(), Directive{std::string(name), {}});
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
    it->sources.emplace_back("'self'");
  // A nonce 42 stands in the page as 42 and here as 'nonce-42'.
  it->sources.insert(it->sources.end(), added.begin(), added.end());
}

}  // namespace

PreparedPage prepare_page(std::string html, std::string_view csp, std::span<const PolicyHash> hashes,
                          const std::function<std::uint64_t()>& nonce, std::string_view scriptToken,
                          std::string_view styleToken) {
  auto directives = parse_policy(csp);
  const auto scriptNonces = replace_tokens(html, scriptToken, nonce);
  extend_directive(directives, "script-src", scriptNonces, hashes, PolicyHashKind::Script);
  const auto styleNonces = replace_tokens(html, styleToken, nonce);
  extend_directive(directives, "style-src", styleNonces, hashes, PolicyHashKind::Style);
  return PreparedPage{std::move(html), write_policy(directives)};
}

}  // namespace orv::context
