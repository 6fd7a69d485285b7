#pragma once
// Which addresses a page's request for a new window may hand to the system's default handler:
// web pages, mail addresses and one-time Telegram login links. Everything else is dropped.
#include <string_view>

namespace orv {

// "tg://login?token=" followed by one or more ASCII letters, digits, "_" or "-", then at most two "=".
bool is_telegram_login_link(std::string_view uri);

// True for "http://", "https://" and "mailto:" addresses and for Telegram login links.
bool opens_with_system_handler(std::string_view uri);

}  // namespace orv
