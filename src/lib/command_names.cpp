/*
 * Translates between command names and CommandId values through one array indexed by the id's
 * numeric value. Looking up a name first narrows the candidates by length and then compares whole
 * names against that array, so each spelling is stored once. The array must follow the order of
 * the enumerators, and each id must sit under the length of its spelling.
 */
#include "lib/command_names.h"

#include <array>

namespace orv {
namespace {

// Entry n is the name of the enumerator with value n: keyring_get has value 6, so its name is
// kNames[6]. Swapping two entries still compiles but exchanges the two commands.
constexpr std::array<std::string_view, kCommandCount> kNames = {
    "show_main_window",     "hide_quick_launcher",  "toggle_quick_launcher",     "save_window_bounds",
    "restore_window_bounds", "update_tray_status",  "keyring_get",               "keyring_set",
    "keyring_delete",       "read_file_chunk",      "write_file_chunk",          "hash_file_sha256",
    "capture_screenshot",   "detect_local_daruva",  "issue_local_daruva_ticket", "save_artifact_file",
    "desktop_notify",       "audio_start",          "audio_stop",                "audio_set_muted",
    "audio_set_ptt",        "audio_play_pcm24k",    "audio_flush_playback",      "audio_list_devices",
    "audio_select_devices", "audio_loopback_test",
};

std::optional<CommandId> match(std::string_view name, std::initializer_list<CommandId> candidates) {
  for (CommandId id : candidates)
    if (kNames[static_cast<std::size_t>(id)] == name) return id;
  return std::nullopt;
}

}  // namespace

// "audio_start" has 11 characters, so it is compared with keyring_get and keyring_set before it
// matches. A command renamed to another length must move to that length's case, or it is no longer
// found.
std::optional<CommandId> find_command(std::string_view name) {
  using C = CommandId;
  // A switch on the length leaves at most five exact comparisons.
  switch (name.size()) {
    case 10: return match(name, {C::audio_stop});
    case 11: return match(name, {C::keyring_get, C::keyring_set, C::audio_start});
    case 13: return match(name, {C::audio_set_ptt});
    case 14: return match(name, {C::keyring_delete, C::desktop_notify});
    case 15: return match(name, {C::read_file_chunk, C::audio_set_muted});
    case 16: return match(name, {C::show_main_window, C::write_file_chunk, C::hash_file_sha256});
    case 17: return match(name, {C::audio_play_pcm24k});
    case 18: return match(name, {C::save_window_bounds, C::update_tray_status, C::capture_screenshot,
                                 C::save_artifact_file, C::audio_list_devices});
    case 19: return match(name, {C::hide_quick_launcher, C::detect_local_daruva, C::audio_loopback_test});
    case 20: return match(name, {C::audio_flush_playback, C::audio_select_devices});
    case 21: return match(name, {C::toggle_quick_launcher, C::restore_window_bounds});
    case 25: return match(name, {C::issue_local_daruva_ticket});
    default: return std::nullopt;
  }
}

// The index is not checked, so id must be one of the enumerators. The view points at a string
// literal and stays valid for the whole run.
std::string_view command_name(CommandId id) { return kNames[static_cast<std::size_t>(id)]; }

bool is_async_command(CommandId id) {
  return id == CommandId::capture_screenshot || id == CommandId::save_artifact_file ||
         id == CommandId::issue_local_daruva_ticket;
}

}  // namespace orv
