#include "lib/command_bindings.h"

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

  // Audio: audio_start, audio_stop, audio_set_muted, audio_set_ptt, audio_play_pcm24k,
  // audio_flush_playback, audio_list_devices, audio_select_devices, audio_loopback_test.

  return b;
}

}  // namespace orv
