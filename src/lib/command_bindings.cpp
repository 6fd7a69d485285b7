#include "lib/command_bindings.h"

#include "audio_bridge/audio_commands.h"
#include "fs_stream/file_chunks.h"
#include "fs_stream/gtk_save_dialog.h"
#include "keyring_store/keyring_commands.h"
#include "keyring_store/system_vault.h"
#include "lib/window_commands.h"
#include "local_daruva/local_agent.h"
#include "notify/libnotify_notifier.h"
#include "screenshot/capture.h"
#include "updater/update_check.h"

namespace orv {
namespace {

// How long keyring_unlock waits for the person at the keyring's prompt.
constexpr std::chrono::minutes kKeyringPromptPatience{5};

// A folder known at start-up, or "unknown path" when there was no home folder to derive it from.
FolderLookup known_folder(std::filesystem::path folder) {
  return [folder = std::move(folder)]() -> Result<std::filesystem::path> {
    if (folder.empty()) return fail("unknown path");
    return folder;
  };
}

template <class Record>
Result<nlohmann::json> as_json(Result<Record> record) {
  if (!record) return record.failure();
  return fs_stream::to_json(std::move(record).value());
}

fs_stream::SaveDialog& platform_save_dialog() {
  static auto* dialog = new fs_stream::GtkSaveDialog();
  return *dialog;
}

notify::Notifier& platform_notifier() {
  static auto* notifier = new notify::LibnotifyNotifier();
  return *notifier;
}

}  // namespace

CommandBodies bind_command_bodies(const HostServices& host) {
  CommandBodies b;

  // Windows and tray.
  if (WindowCommands* w = host.windows) {
    b.show_main_window = [w] { return w->show_main_window(); };
    b.hide_quick_launcher = [w] { return w->hide_quick_launcher(); };
    b.toggle_quick_launcher = [w] { return w->toggle_quick_launcher(); };
    b.save_window_bounds = [w] { return w->save_window_bounds(); };
    b.restore_window_bounds = [w] { return w->restore_window_bounds(); };
    b.save_window_background = [w](const std::string& colour) { return w->save_window_background(colour); };
    b.update_tray_status = [w](const TrayAgentSummary& summary) { return w->update_tray_status(summary); };
  }

  // Credential vault, in the configuration folder.
  auto keyring = [vault = host.vault, folder = known_folder(host.configFolder)] {
    return keyring::KeyringCommands(vault ? *vault : keyring::system_credential_vault(), folder);
  };
  b.keyring_get = [keyring](const std::string& service, const std::string& key) {
    return keyring().keyring_get(service, key);
  };
  b.keyring_set = [keyring](const std::string& service, const std::string& key, const std::string& value) {
    return keyring().keyring_set(service, key, value);
  };
  b.keyring_delete = [keyring](const std::string& service, const std::string& key) {
    return keyring().keyring_delete(service, key);
  };
  b.keyring_key_on_disk = [keyring] { return keyring().keyring_key_on_disk(); };
  b.keyring_unlock = [keyring] { return keyring().keyring_unlock(kKeyringPromptPatience); };

  // Chunked files: relative paths are inside the data folder; absolute ones only there or granted.
  const auto grants = host.readGrants ? host.readGrants : std::make_shared<fs_stream::ReadGrants>();
  auto files = page_file_commands(host.dataFolder, grants);
  b.read_file_chunk = [files](const std::string& path, std::uint64_t offset, std::size_t length) -> Result<JsonText> {
    auto answer = files->read_file_chunk_answer(path, offset, length);
    if (!answer) return answer.failure();
    return JsonText{std::move(answer).value()};
  };
  b.write_file_chunk = [files](const std::string& path, std::uint64_t offset, std::string_view dataBase64,
                               bool truncate) { return files->write_file_chunk(path, offset, dataBase64, truncate); };
  b.hash_file_sha256 = [files](const std::string& path) { return as_json(files->hash_file_sha256(path)); };
  b.list_folder_files = [files](const std::string& path) { return as_json(files->list_folder_files(path)); };

  // Screenshot: capture_screenshot. A failed capture is answered as {error, ok: false}; a taken
  // one becomes readable by the page.
  b.capture_screenshot = [grants](const std::string& mode) -> Result<nlohmann::json> {
    nlohmann::json answer = screenshot::capture_screenshot(mode);
    if (answer.value("ok", false) && answer.contains("path") && answer["path"].is_string())
      grants->grant(answer["path"].get<std::string>());
    return answer;
  };

  // Local agent: neither body fails; a failed ticket is answered as {error, ok: false}.
  b.detect_local_daruva = []() -> Result<nlohmann::json> { return local_daruva::detect_local_daruva(); };
  b.issue_local_daruva_ticket = [](bool directOnly) -> Result<nlohmann::json> {
    return local_daruva::issue_local_daruva_ticket(directOnly);
  };

  // Artifacts (on a worker thread; the dialog itself runs on the main thread) and notification.
  b.save_artifact_file = [dialog = host.saveDialog](const std::string& defaultName, const std::string& contentBase64) {
    return fs_stream::save_artifact_file(dialog ? *dialog : platform_save_dialog(), defaultName, contentBase64);
  };
  b.desktop_notify = [notifier = host.notifier](const std::string& title, const std::string& body,
                                                const OptionalText& approvalId) {
    return notify::desktop_notify(notifier ? *notifier : platform_notifier(), title, body, approvalId);
  };

  // Audio. audio_start's event sinks emit through the application handle; the loopback check
  // lists devices without the backend's lock.
  if (std::shared_ptr<AudioBackend> audio = host.audio) {
    const ApplicationHandle app = host.app;
    b.audio_start = [audio, app](const std::optional<nlohmann::json>& config) {
      return orv::audio_start(*audio, app, config);
    };
    b.audio_stop = [audio] { return orv::audio_stop(*audio); };
    b.audio_set_muted = [audio](bool muted) { return orv::audio_set_muted(*audio, muted); };
    b.audio_set_ptt = [audio](bool active) { return orv::audio_set_ptt(*audio, active); };
    b.audio_play_pcm24k = [audio](const std::string& chunkId, const std::string& pcm16Base64) {
      return orv::audio_play_pcm24k(*audio, chunkId, pcm16Base64);
    };
    b.audio_flush_playback = [audio] { return orv::audio_flush_playback(*audio); };
    b.audio_list_devices = [audio] { return orv::audio_list_devices(*audio); };
    b.audio_select_devices = [audio](const OptionalText& inputId, const OptionalText& outputId) {
      return orv::audio_select_devices(*audio, inputId, outputId);
    };
    b.audio_loopback_test = [audio] { return orv::audio_loopback_test(audio->device_layer()); };
  }

  // Update check (on a worker thread).
  if (std::shared_ptr<updater::UpdateChecker> updates = host.updates)
    b.updater_check = [updates] { return updates->check(); };

  return b;
}

std::shared_ptr<const fs_stream::FileCommands> page_file_commands(const std::filesystem::path& dataFolder,
                                                                  std::shared_ptr<const fs_stream::ReadGrants> grants) {
  return std::make_shared<const fs_stream::FileCommands>(known_folder(dataFolder), std::move(grants));
}

}  // namespace orv
