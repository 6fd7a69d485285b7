#pragma once
// The save dialog as a GtkFileChooserDialog on the main thread. A call from a worker thread
// hands the dialog to the default main context and waits for the user's answer.
#include "fs_stream/save_artifact.h"

namespace orv::fs_stream {

class GtkSaveDialog final : public SaveDialog {
 protected:
  Result<std::optional<std::filesystem::path>> choose_impl(const std::string& proposedName) override;
};

}  // namespace orv::fs_stream
