#pragma once
// The 26 native commands and their recognition by exact name.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

enum class CommandId : std::uint8_t {
  show_main_window,
  hide_quick_launcher,
  toggle_quick_launcher,
  save_window_bounds,
  restore_window_bounds,
  update_tray_status,
  keyring_get,
  keyring_set,
  keyring_delete,
  read_file_chunk,
  write_file_chunk,
  hash_file_sha256,
  capture_screenshot,
  detect_local_daruva,
  issue_local_daruva_ticket,
  save_artifact_file,
  desktop_notify,
  audio_start,
  audio_stop,
  audio_set_muted,
  audio_set_ptt,
  audio_play_pcm24k,
  audio_flush_playback,
  audio_list_devices,
  audio_select_devices,
  audio_loopback_test,
};

inline constexpr std::size_t kCommandCount = 26;

// The command with exactly this name (byte for byte), or none. Allocates nothing.
std::optional<CommandId> find_command(std::string_view name);

std::string_view command_name(CommandId id);

// Commands whose body runs on a worker thread rather than the main thread.
bool is_async_command(CommandId id);

}  // namespace orv
