/*
 * Turns a JSON value into three checked 32-bit counters, and such counters into the tray's status
 * line. The reader accepts an array or an object and stops at the first failure, so a caller gets
 * a whole summary or a reason, never a partly filled one.
 */
#include "lib/tray_summary.h"

#include <array>
#include <optional>
#include <string_view>

#include "lib/command_args.h"

namespace orv {
namespace {

constexpr std::string_view kStruct = "struct TrayAgentSummary";
// Array input, `counters` and the TrayAgentSummary initializer all rely on this order; changing it
// here alone would swap numbers silently.
constexpr std::array<std::string_view, 3> kFields = {"onlineCount", "totalCount", "unreadCount"};

Result<std::uint32_t> read_counter(const nlohmann::json& value) {
  constexpr std::string_view kWord = "u32";
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
    return fail(invalid_value_reason(value, kWord));
  }
  // A JSON value built from a signed C++ integer lands here even when it is not negative: 5
  // passes, -1 is refused, and 5.0 falls through to the type error.
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
    return fail(invalid_value_reason(value, kWord));
  }
  return fail(invalid_type_reason(value, kWord));
}

}  // namespace

Result<TrayAgentSummary> read_tray_agent_summary(const nlohmann::json& value, const std::string* repeatedKey) {
  std::array<std::uint32_t, 3> counters{};
  if (value.is_array()) {
    if (value.size() != kFields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kStruct) +
                  " with 3 elements");
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto counter = read_counter(value[i]);
      if (!counter) return counter.failure();
      counters[i] = counter.value();
    }
  } else if (value.is_object()) {
    // The object itself holds each key once, so a repeat is known only from `repeatedKey`; a
    // repeated key outside kFields is ignored.
    if (repeatedKey) {
      for (std::string_view field : kFields)
        if (field == *repeatedKey) return fail("duplicate field `" + *repeatedKey + "`");
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const auto found = value.find(kFields[i]);
      if (found == value.end()) return fail("missing field `" + std::string(kFields[i]) + "`");
      auto counter = read_counter(*found);
      if (!counter) return counter.failure();
      counters[i] = counter.value();
    }
  } else {
    return fail(invalid_type_reason(value, kStruct));
  }
  return TrayAgentSummary{counters[0], counters[1], counters[2]};
}

std::string tray_status_text(const TrayAgentSummary& summary) {
  return "Orv Desktop — " + std::to_string(summary.onlineCount) + "/" + std::to_string(summary.totalCount) +
         " онлайн · " + std::to_string(summary.unreadCount) + " непрочитанных";
}

}  // namespace orv
