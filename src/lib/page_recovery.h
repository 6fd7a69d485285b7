#pragma once
// What the host does when a window's page process ends (a crash, the memory limit, a kill): the
// first end loads the page again and tells it so; an end that follows the last one of that window
// within `kRepeatWindowMs` is taken for a loop, and the window shows its native reload surface
// instead until the person asks for the page again. Pure; main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class PageEnd { Crashed, MemoryLimit, Terminated };

enum class PageRecoveryStep { Reload, ShowSurface };

// The reason as the page's restart event and the test lines name it: "crashed", "memory", "terminated".
std::string_view page_end_name(PageEnd end);

// The payload of the restart event the reloaded page receives: {"reason":"crashed"}.
std::string page_restart_payload(PageEnd end);

class PageRecovery {
 public:
  static constexpr std::int64_t kRepeatWindowMs = 60'000;

  // The page process of window `label` ended at `nowMs` (a monotonic clock).
  PageRecoveryStep page_ended(std::string_view label, std::int64_t nowMs);
  // The last end of that window, if any.
  std::optional<std::int64_t> last_end_ms(std::string_view label) const;

 private:
  std::map<std::string, std::int64_t, std::less<>> lastEndMs_;
};

}  // namespace orv
