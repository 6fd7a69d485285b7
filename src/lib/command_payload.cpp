#include "lib/command_payload.h"

#include <set>
#include <vector>

#include "common/utf8.h"

namespace orv {
namespace {

// Long string values (file chunks, audio, artifacts in base64) are lifted out of the text before it
// is parsed: the JSON parser reads a string one character at a time, which for an 11 MB chunk costs
// far more than the rest of the call. A lifted value stands in the text as a short placeholder
// beginning with U+0000 and is put back into the parsed value. Only plain values qualify: no
// escape, no control character, valid UTF-8, and not an object key; anything else, and any text
// that itself writes U+0000, is parsed as it stands. Malformed text is always parsed again as it
// stands, so the message (with its position) is the parser's own.
constexpr std::size_t kLiftedMinBytes = 4096;
constexpr std::string_view kPlaceholderStart = "\\u0000orv-lifted-";

struct Lifted {
  std::string text;                 // the JSON text with placeholders
  std::vector<std::string> values;  // the lifted strings, by placeholder number
};

// Returns false when nothing was lifted (the text is then parsed as it is).
bool lift_long_strings(std::string_view json, Lifted& lifted) {
  if (json.size() < kLiftedMinBytes || json.find("\\u0000") != std::string_view::npos) return false;
  std::size_t copied = 0;  // json[0, copied) is in lifted.text already
  std::size_t at = 0;
  while ((at = json.find('"', at)) != std::string_view::npos) {
    // at opens a string: one pass to its end, noting escapes, control and non-ASCII bytes.
    bool plain = true;
    bool ascii = true;
    std::size_t end = at + 1;
    for (; end < json.size(); ++end) {
      const auto c = static_cast<unsigned char>(json[end]);
      if (c == '"') break;
      if (c == '\\') {
        plain = false;
        ++end;  // the escaped character
      } else if (c < 0x20) {
        plain = false;
      } else if (c >= 0x80) {
        ascii = false;
      }
    }
    if (end >= json.size()) return false;  // unterminated: the parser names the fault
    const std::string_view body = json.substr(at + 1, end - at - 1);
    const std::size_t next = json.find_first_not_of(" \t\r\n", end + 1);
    const bool key = next != std::string_view::npos && json[next] == ':';
    if (plain && !key && body.size() >= kLiftedMinBytes && (ascii || is_valid_utf8(body))) {
      lifted.text.append(json.substr(copied, at - copied));
      lifted.text.append("\"").append(kPlaceholderStart).append(std::to_string(lifted.values.size())).append("\"");
      lifted.values.emplace_back(body);
      copied = end + 1;
    }
    at = end + 1;
  }
  if (lifted.values.empty()) return false;
  lifted.text.append(json.substr(copied));
  return true;
}

// Puts the lifted strings back in place of their placeholders.
void restore_lifted(nlohmann::json& value, std::vector<std::string>& values) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    constexpr std::string_view prefix = std::string_view("\0orv-lifted-", 12);
    if (text.size() > prefix.size() && std::string_view(text).starts_with(prefix)) {
      const std::size_t index = std::stoul(text.substr(prefix.size()));
      if (index < values.size()) value = std::move(values[index]);
    }
  } else if (value.is_structured()) {
    for (auto& item : value) restore_lifted(item, values);
  }
}

}  // namespace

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
  Lifted lifted;
  if (lift_long_strings(jsonText, lifted)) {
    try {
      payload.value = nlohmann::json::parse(lifted.text.begin(), lifted.text.end(), track);
      restore_lifted(payload.value, lifted.values);
      return payload;
    } catch (const nlohmann::json::exception&) {
      payload = CommandPayload{};
      open.clear();
    }
  }
  try {
    payload.value = nlohmann::json::parse(jsonText.begin(), jsonText.end(), track);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return payload;
}

}  // namespace orv
