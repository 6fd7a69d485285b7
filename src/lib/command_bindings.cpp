#include "lib/command_bindings.h"

#include "audio_bridge/audio_commands.h"
#include "lib/window_commands.h"
#include "local_daruva/local_agent.h"
#include "screenshot/capture.h"

namespace orv {

CommandBodies bind_command_bodies(const HostServices& host) {
  CommandBodies b;

  // Windows and tray.
  if (WindowCommands* w = host.windows) {
    b.show_main_window = [w] { return w->show_main_window(); };
    b.hide_quick_launcher = [w] { return w->hide_quick_launcher(); };
    b.toggle_quick_launcher = [w] { return w->toggle_quick_launcher(); };
    b.save_window_bounds = [w] { return w->save_window_bounds(); };
    b.restore_window_bounds = [w] { return w->restore_window_bounds(); };
    b.update_tray_status = [w](const TrayAgentSummary& summary) { return w->update_tray_status(summary); };
  }

  // Credential vault: keyring_get, keyring_set, keyring_delete.

  // Chunked files: read_file_chunk, write_file_chunk, hash_file_sha256.

  // Screenshot: capture_screenshot. A failed capture is answered as {error, ok: false}.
  b.capture_screenshot = [](const std::string& mode) -> Result<nlohmann::json> {
    return screenshot::capture_screenshot(mode);
  };

  // Local agent: neither body fails; a failed ticket is answered as {error, ok: false}.
  b.detect_local_daruva = []() -> Result<nlohmann::json> { return local_daruva::detect_local_daruva(); };
  b.issue_local_daruva_ticket = [](bool directOnly) -> Result<nlohmann::json> {
    return local_daruva::issue_local_daruva_ticket(directOnly);
  };

  // Artifacts and notification: save_artifact_file, desktop_notify.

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

  return b;
}

}  // namespace orv
