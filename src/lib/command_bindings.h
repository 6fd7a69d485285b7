#pragma once
// Fills the command table from the host's services: the one place where each command meets its
// body.
#include <filesystem>
#include <memory>

#include "common/event_emitter.h"
#include "lib/command_bodies.h"

namespace orv {

class WindowCommands;
class AudioBackend;
namespace keyring {
class CredentialVault;
}
namespace fs_stream {
class FileCommands;
class SaveDialog;
class ReadGrants;
}  // namespace fs_stream
namespace notify {
class Notifier;
}
namespace updater {
class UpdateChecker;
}

struct HostServices {
  ApplicationHandle app;                // events to the windows' pages; null in display-free tests
  WindowCommands* windows = nullptr;    // window and tray operations; null without windows
  std::filesystem::path dataFolder;     // empty when no home folder is known
  std::filesystem::path configFolder;   // empty when no home folder is known
  std::shared_ptr<AudioBackend> audio;  // the audio engine's backend; null: no audio commands
  // The platform facilities below default to the process's own when null: the vault over the
  // Secret Service, the GTK save dialog and libnotify. Each is first touched by a call.
  keyring::CredentialVault* vault = nullptr;
  fs_stream::SaveDialog* saveDialog = nullptr;
  notify::Notifier* notifier = nullptr;
  // The files the page may read beyond the data folder: the screenshots taken here are added, and
  // so are the files the user picks in the open dialog. Null: a set of the bodies' own.
  std::shared_ptr<fs_stream::ReadGrants> readGrants;
  // The update check over the configured (or test) endpoint; null: no update check.
  std::shared_ptr<updater::UpdateChecker> updates;
};

CommandBodies bind_command_bodies(const HostServices& host);

// The page's file access as the file commands have it: relative paths inside `dataFolder` (empty:
// unknown), absolute ones there or in `grants`. The page's raw file bytes use the same.
std::shared_ptr<const fs_stream::FileCommands> page_file_commands(const std::filesystem::path& dataFolder,
                                                                  std::shared_ptr<const fs_stream::ReadGrants> grants);

}  // namespace orv
