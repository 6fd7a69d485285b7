#pragma once
// The application's own origin, from which both windows load the page. Its scheme and host must
// never change: the page's storage (paired agents, outboxes, settings) belongs to the origin.
#include <string_view>

namespace orv {

inline constexpr std::string_view kLocalScheme = "orv-app";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "orv-app://localhost";

// The origin of a page address ("scheme://host[:port]"), or empty when it has none.
std::string_view origin_of(std::string_view uri);

}  // namespace orv
