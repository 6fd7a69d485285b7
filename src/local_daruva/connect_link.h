#pragma once
// Picks the first usable "orv://connect?" link out of the text the plug-in script printed.
#include <nlohmann/json.hpp>
#include <string_view>

namespace orv::local_daruva {

inline constexpr std::string_view kNoTicketError = "orvctl did not return a connection ticket";

// A LocalAgentTicket: {ok: true, ticket, server, room (string or null), deeplink} for the first
// link whose query holds a non-empty ticket and server, else {ok: false, error}.
// The text must be valid UTF-8 (the caller repairs the child's output first).
nlohmann::json parse_connect_link(std::string_view text);

}  // namespace orv::local_daruva
