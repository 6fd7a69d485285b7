#pragma once
// save_artifact_file: the user picks where an artifact goes through the save dialog; the host
// writes the decoded bytes there. The dialog sits behind SaveDialog so the body runs with a fake.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace orv::fs_stream {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;

  // Shows the dialog with the proposed file name and waits until the user closes it: the chosen
  // path, nothing when cancelled, or the dialog service's failure. Callable from any thread; the
  // dialog itself runs on the main thread. A chosen location that is not an absolute local path
  // is the service's failure.
  Result<std::optional<std::filesystem::path>> choose(const std::string& proposedName);

 protected:
  virtual Result<std::optional<std::filesystem::path>> choose_impl(const std::string& proposedName) = 0;
};

// The body: proposes the last component of defaultName without leading dots, then (unless cancelled: null) decodes
// contentBase64 with the strict decoder and replaces the chosen file's content. Answers the
// chosen path as UTF-8 text (invalid sequences replaced by U+FFFD).
Result<std::optional<std::string>> save_artifact_file(SaveDialog& dialog, const std::string& defaultName,
                                                      const std::string& contentBase64);

}  // namespace orv::fs_stream
