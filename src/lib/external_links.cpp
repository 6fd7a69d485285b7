/*
 * Web and mail addresses pass on their prefix alone, compared case-sensitively, while a login link
 * is checked to its last character.
 */
#include "lib/external_links.h"

namespace orv {
namespace {

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool is_telegram_login_link(std::string_view uri) {
  constexpr std::string_view kPrefix = "tg://login?token=";
  if (!uri.starts_with(kPrefix)) return false;
  const std::string_view token = uri.substr(kPrefix.size());
  std::size_t length = 0;
  while (length < token.size() && is_token_char(token[length])) ++length;
  if (length == 0) return false;
  // "ab==" leaves "==" and passes; "ab&x=1" leaves "&x=1" and fails, so no further parameter can
  // follow the token.
  const std::string_view padding = token.substr(length);
  return padding.size() <= 2 && padding.find_first_not_of('=') == std::string_view::npos;
}

bool opens_with_system_handler(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:") ||
         is_telegram_login_link(uri);
}

}  // namespace orv
