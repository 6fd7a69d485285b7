#include "common/link_free_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/os_error.h"

namespace orv {
namespace {

constexpr mode_t kFolderMode = 0700;

// Whether `name` below `parent` is itself a symbolic link (not one it leads to).
bool is_link(int parent, const std::string& name) {
  struct stat st {};
  return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The refusal for a failed open of `name` below `parent`. With O_NOFOLLOW a link fails as ELOOP,
// and with O_DIRECTORY as ENOTDIR, which a plain file gives too.
Failure open_failure(int error, int parent, const std::string& name) {
  if (error == ELOOP || (error == ENOTDIR && is_link(parent, name))) return fail(kLinkText);
  return fail(os_error_text(error));
}

std::string joined(std::span<const std::string> components) {
  std::string path;
  for (const std::string& part : components) path.append(path.empty() ? "" : "/").append(part);
  return path;
}

}  // namespace

Result<UniqueFd> open_child_folder(int parent, const std::string& name, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    fd = ::openat(parent, name.c_str(), kFlags);
  }
  if (fd < 0) return open_failure(errno, parent, name);
  return UniqueFd(fd);
}

Result<UniqueFd> open_child_file(int parent, const std::string& name, int flags, mode_t mode) {
  const int fd = ::openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return open_failure(errno, parent, name);
  return UniqueFd(fd);
}

Result<UniqueFd> open_below_by_walk(int root, std::span<const std::string> components, int flags) {
  if (components.empty()) return fail(os_error_text(EISDIR));
  UniqueFd folder;
  int current = root;
  for (const std::string& name : components.first(components.size() - 1)) {
    auto next = open_child_folder(current, name, false);
    if (!next) return next.failure();
    folder = std::move(next.value());
    current = folder.get();
  }
  return open_child_file(current, components.back(), flags);
}

Result<UniqueFd> open_below(int root, std::span<const std::string> components, int flags) {
  if (components.empty()) return fail(os_error_text(EISDIR));
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const std::string path = joined(components);
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR) continue;
    if (errno == ENOSYS) return open_below_by_walk(root, components, flags);
    // RESOLVE_NO_SYMLINKS answers ELOOP for a link anywhere on the path; EXDEV cannot come from
    // components without "..".
    if (errno == ELOOP) return fail(kLinkText);
    return fail(os_error_text(errno));
  }
}

}  // namespace orv
