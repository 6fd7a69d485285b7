#pragma once
// The bodies of the native commands (lib/command_table.h), one slot each, with their arguments
// already read and checked by the dispatcher. A body answers a value or a failure text; the text
// becomes the rejection unchanged. An empty function means the command has no body in this build:
// the call is rejected with "command {name} is not available in this build".
//
// The JSON written for each record answered below is tested against the page's type of it
// (tests/ui/connection/hostRecords.test.ts reads the writers named there).
//
// Generic maps (FileChunk, FileHash, FolderListing, ScreenshotResult, LocalAgentDetection, LocalAgentTicket,
// LoopbackTestResult) are `nlohmann::json`, which writes keys in ascending byte order; records with
// declared fields (AudioDeviceList) are `nlohmann::ordered_json`.
//
// The start-up wiring fills the slots in one place, lib/command_bindings.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "lib/tray_summary.h"

namespace orv {

using OptionalText = std::optional<std::string>;

// An answer already written as compact JSON; it becomes the reply as it stands.
struct JsonText {
  std::string text;
};

struct CommandBodies {
  // Windows and tray (main thread).
  std::function<Result<void>()> show_main_window;
  std::function<Result<void>()> hide_quick_launcher;
  std::function<Result<void>()> toggle_quick_launcher;
  std::function<Result<void>()> save_window_bounds;
  std::function<Result<void>()> restore_window_bounds;
  std::function<Result<void>(const std::string& colour)> save_window_background;
  std::function<Result<void>(const TrayAgentSummary& summary)> update_tray_status;

  // Credential vault (main thread).
  std::function<Result<OptionalText>(const std::string& service, const std::string& key)> keyring_get;
  std::function<Result<void>(const std::string& service, const std::string& key, const std::string& value)> keyring_set;
  std::function<Result<void>(const std::string& service, const std::string& key)> keyring_delete;
  // Whether the vault's key still lies in vault.key, after moving it into the keyring if it answers.
  std::function<Result<bool>()> keyring_key_on_disk;
  // The person asked to use the keyring: prompts, waits for their answer, then answers as above.
  std::function<Result<bool>()> keyring_unlock;

  // Chunked files (main thread).
  // The chunk's answer is written directly as JSON text: its base64 goes straight into the reply.
  std::function<Result<JsonText>(const std::string& path, std::uint64_t offset, std::size_t length)> read_file_chunk;
  // The base64 text is the payload's own, not a copy.
  std::function<Result<std::uint64_t>(const std::string& path, std::uint64_t offset, std::string_view dataBase64,
                                      bool truncate)>
      write_file_chunk;
  std::function<Result<nlohmann::json>(const std::string& path)> hash_file_sha256;
  // The regular files of a folder below orv-agents/ or orv-archive/ with their sizes (a worker
  // thread: a full folder takes a stat per file).
  std::function<Result<nlohmann::json>(const std::string& path)> list_folder_files;

  // Screenshot, local agent, artifacts, notification. capture_screenshot, issue_local_daruva_ticket
  // and save_artifact_file run on a worker thread and may block.
  std::function<Result<nlohmann::json>(const std::string& mode)> capture_screenshot;
  std::function<Result<nlohmann::json>()> detect_local_daruva;
  std::function<Result<nlohmann::json>(bool directOnly)> issue_local_daruva_ticket;
  std::function<Result<OptionalText>(const std::string& defaultName, const std::string& contentBase64)>
      save_artifact_file;
  std::function<Result<void>(const std::string& title, const std::string& body, const OptionalText& approvalId)>
      desktop_notify;

  // Audio (main thread). `config` is the raw EngineConfig object or array, none when absent or
  // null; the body reads its fields and reports a bad field with invalid_args_text("config",
  // "audio_start", reason) before it changes anything.
  std::function<Result<void>(const std::optional<nlohmann::json>& config)> audio_start;
  std::function<Result<void>()> audio_stop;
  std::function<Result<void>(bool muted)> audio_set_muted;
  std::function<Result<void>(bool active)> audio_set_ptt;
  std::function<Result<std::uint64_t>(const std::string& chunkId, const std::string& pcm16Base64)> audio_play_pcm24k;
  std::function<Result<std::uint64_t>()> audio_flush_playback;
  std::function<Result<nlohmann::ordered_json>()> audio_list_devices;
  std::function<Result<void>(const OptionalText& inputId, const OptionalText& outputId)> audio_select_devices;
  std::function<Result<nlohmann::json>()> audio_loopback_test;

  // Host services with a row of their own ("plugin:" keys). updater_check runs on a worker thread
  // and answers an UpdateDescription or null.
  std::function<Result<nlohmann::ordered_json>()> updater_check;
};

}  // namespace orv
