/*
 * Makes a folder path one level at a time, then tightens the last level's permissions if needed.
 */
#include "common/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace orv {

Result<void> make_private_folder(const std::filesystem::path& folder) {
  constexpr mode_t kFolderMode = 0700;
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST counts as success, since upper levels such as "/" are normally there already.
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(folder.c_str(), kFolderMode);
  return {};
}

}  // namespace orv
