/*
 * Turns path text into a folder held open plus, for writes, the file's name inside it. A path from
 * the page is first reduced to components and checked as text; only then is the data folder looked
 * up and opened, and each further folder is opened relative to the one before. A write creates
 * what is missing on the way, while a lookup for listing answers none.
 */
#include "fs_stream/data_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/link_free_open.h"
#include "common/os_error.h"
#include "common/private_folder.h"

namespace orv::fs_stream {
namespace {

Failure os_failure(int error) { return fail(os_error_text(error)); }

// A file below one of the two folders the page writes into.
bool page_writable(const std::vector<std::string>& names) {
  // Judged after ".." is applied, so "orv-agents/../x" counts as "x" and is refused, as is
  // "orv-agents" alone.
  return names.size() > 1 && (names.front() == "orv-agents" || names.front() == "orv-archive");
}

Result<void> check_text(std::string_view pathText) {
  // System calls stop at a NUL, so they would open a shorter path than the one checked.
  if (pathText.find('\0') != std::string_view::npos) return os_failure(EINVAL);
  return {};
}

// The components of a path below one of the folders the page writes into.
Result<std::vector<std::string>> page_writable_components(std::string_view pathText) {
  if (auto checked = check_text(pathText); !checked) return checked.failure();
  // relative_components skips empty parts, so without this test "/orv-agents/a" would pass as a
  // relative path.
  if (pathText.starts_with('/')) return fail(kWriteScopeText);
  auto parts = relative_components(pathText);
  if (!parts || !page_writable(parts.value())) return fail(kWriteScopeText);
  return parts;
}

}  // namespace

Result<std::vector<std::string>> relative_components(std::string_view relative) {
  std::vector<std::string> parts;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // In "a/../../b" the first ".." removes "a" and the second finds nothing left to remove.
      if (parts.empty()) return fail(kEscapeText);
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

Result<WriteTarget> open_data_write_target(const FolderLookup& dataFolder, std::string_view pathText) {
  auto parts = page_writable_components(pathText);
  if (!parts) return parts.failure();
  auto folder = dataFolder();
  if (!folder) return folder.failure();

  const auto& names = parts.value();
  // Has to come before the open, which creates nothing itself.
  if (auto made = make_private_folder(folder.value()); !made) return made.failure();
  const int rootFd = ::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return os_failure(errno);
  UniqueFd current(rootFd);
  // Stops before the last name, which is the file: for "orv-agents/a/b" it opens "orv-agents",
  // then "a".
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_child_folder(current.get(), names[i], true);
    if (!next) return next.failure();
    current = std::move(next.value());
  }
  return WriteTarget{std::move(current), names.back()};
}

Result<std::optional<UniqueFd>> open_data_folder(const FolderLookup& dataFolder, std::string_view pathText) {
  auto parts = page_writable_components(pathText);
  if (!parts) return parts.failure();
  auto folder = dataFolder();
  if (!folder) return folder.failure();
  const int rootFd = ::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0 && errno == ENOENT) return std::optional<UniqueFd>();
  if (rootFd < 0) return os_failure(errno);
  UniqueFd current(rootFd);
  for (const std::string& name : parts.value()) {
    struct stat st {};
    // Only a missing name gives none. A link counts as present even when its target is gone,
    // because it is not followed, and so goes on to open_child_folder.
    if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return std::optional<UniqueFd>();
    auto next = open_child_folder(current.get(), name, false);
    if (!next) return next.failure();
    current = std::move(next.value());
  }
  return std::optional<UniqueFd>(std::move(current));
}

Result<WriteTarget> open_plain_write_target(const std::filesystem::path& path) {
  if (auto checked = check_text(path.native()); !checked) return checked.failure();
  // A bare "out.bin" has an empty parent, which open would refuse; "." names the working folder
  // instead.
  const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
  const std::string name = path.filename();
  // A path that ends in a slash has an empty file name and fails here too.
  if (name.empty() || name == "." || name == "..") return os_failure(EISDIR);
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_failure(errno);
  return WriteTarget{UniqueFd(fd), name};
}

}  // namespace orv::fs_stream
