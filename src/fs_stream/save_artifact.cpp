/*
 * Saves an artifact where the user chooses: propose a name, ask the dialog, decode, write.
 * Cancelling is a success with an empty optional, distinct from a failure, and both end the work
 * before any file is opened.
 */
#include "fs_stream/save_artifact.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/base64.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "fs_stream/path_name.h"

namespace orv::fs_stream {
namespace {

Result<void> replace_file_content(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  UniqueFd file(fd);
  std::size_t written = 0;
  // write may accept only part of the buffer, so each round continues after the bytes already
  // taken; an interrupted call is repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Zero is no error, but without this exit the loop might never advance.
    if (n == 0) return fail("failed to write whole buffer");
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::optional<std::filesystem::path>> SaveDialog::choose(const std::string& proposedName) {
  auto chosen = choose_impl(proposedName);
  // Failure and cancellation pass through unchanged; only a real choice is checked.
  if (!chosen || !chosen.value()) return chosen;
  const auto& path = *chosen.value();
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) {
    return fail("the chosen location is not a local file path");
  }
  return chosen;
}

Result<std::optional<std::string>> save_artifact_file(SaveDialog& dialog, const std::string& defaultName,
                                                      const std::string& contentBase64) {
  auto chosen = dialog.choose(proposed_save_name(defaultName));
  if (!chosen) return chosen.failure();
  if (!chosen.value()) return std::optional<std::string>();
  const std::filesystem::path& path = *chosen.value();

  // Decoded before the file is opened, because opening truncates it: bad base64 leaves an existing
  // file as it was.
  auto bytes = decode_base64(contentBase64);
  if (!bytes) return bytes.failure();
  if (auto written = replace_file_content(path, bytes.value()); !written) return written.failure();
  return std::optional<std::string>(utf8_lossy(path.native()));
}

}  // namespace orv::fs_stream
