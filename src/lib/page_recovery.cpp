/*
 * Chooses between reloading and the native surface by comparing each end with the previous one of
 * the same window.
 */
#include "lib/page_recovery.h"

namespace orv {

std::string_view page_end_name(PageEnd end) {
  switch (end) {
    case PageEnd::Crashed: return "crashed";
    case PageEnd::MemoryLimit: return "memory";
    case PageEnd::Terminated: return "terminated";
  }
  return "crashed";
}

std::string page_restart_payload(PageEnd end) {
  return std::string(R"({"reason":")") + std::string(page_end_name(end)) + R"("})";
}

PageRecoveryStep PageRecovery::page_ended(std::string_view label, std::int64_t nowMs) {
  auto it = lastEndMs_.find(label);
  if (it == lastEndMs_.end()) {
    lastEndMs_.emplace(std::string(label), nowMs);
    return PageRecoveryStep::Reload;
  }
  const std::int64_t sinceLastMs = nowMs - it->second;
  // Stored whatever the answer, so the window slides: ends at 0, 50 000 and 100 000 ms give
  // Reload, ShowSurface, ShowSurface, while a gap of exactly 60 000 ms reloads again.
  it->second = nowMs;
  return sinceLastMs >= 0 && sinceLastMs < kRepeatWindowMs ? PageRecoveryStep::ShowSurface : PageRecoveryStep::Reload;
}

std::optional<std::int64_t> PageRecovery::last_end_ms(std::string_view label) const {
  const auto it = lastEndMs_.find(label);
  if (it == lastEndMs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orv
