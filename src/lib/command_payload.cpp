#include "lib/command_payload.h"

#include <set>
#include <vector>

namespace orv {

CommandPayload CommandPayload::from_bytes() {
  CommandPayload payload;
  payload.value = nullptr;
  payload.bytes = true;
  return payload;
}

Result<CommandPayload> parse_command_payload(std::string_view jsonText) {
  CommandPayload payload;
  // Containers open while parsing; an object carries the keys seen so far.
  struct Open {
    bool object;
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  std::string currentArgument;
  using Event = nlohmann::json::parse_event_t;
  auto track = [&](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start: open.push_back({true, {}}); break;
      case Event::array_start: open.push_back({false, {}}); break;
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        if (open.size() == 1 && open[0].object) currentArgument = key;
        if (open.empty() || !open.back().object) break;
        const bool repeated = !open.back().keys.insert(key).second;
        // Only repetition inside an argument's own object matters; the outer object keeps the last value.
        if (repeated && open.size() == 2 && open[0].object && open[1].object)
          payload.repeatedKeys.emplace(currentArgument, key);
        break;
      }
      case Event::value: break;
    }
    return true;
  };
  try {
    payload.value = nlohmann::json::parse(jsonText.begin(), jsonText.end(), track);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return payload;
}

}  // namespace orv
