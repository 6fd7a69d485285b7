#pragma once
// The tray's status line: the counters the interface sends and the text they become.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orv {

struct TrayAgentSummary {
  std::uint32_t onlineCount = 0;
  std::uint32_t totalCount = 0;
  std::uint32_t unreadCount = 0;
};

// Reads the summary from an object with each counter key exactly once (other keys ignored) or an
// array of exactly three counters. Fails with the reader's reason, for example
// "missing field `onlineCount`" or "invalid value: integer `-1`, expected u32".
// `repeatedKey` names a key the parser saw twice inside the object, if any.
Result<TrayAgentSummary> read_tray_agent_summary(const nlohmann::json& value, const std::string* repeatedKey = nullptr);

// "Orv Desktop — {online}/{total} онлайн · {unread} непрочитанных"
std::string tray_status_text(const TrayAgentSummary& summary);

inline constexpr const char* kTrayInitialStatus = "Orv Desktop — нет агентов";
inline constexpr const char* kTrayInitialTooltip = "Orv Desktop";

}  // namespace orv
