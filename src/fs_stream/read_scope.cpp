/*
 * Decides which file a page read may open, and opens it. Granted paths and requested paths go
 * through the same normalisation, so they can be compared as text. resolve_page_read turns the
 * request into a PageReadPath, and open_page_read relies on that result: an empty dataFolder means
 * a plain open, anything else a walk below the folder.
 */
#include "fs_stream/read_scope.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/link_free_open.h"
#include "common/os_error.h"
#include "fs_stream/data_path.h"

namespace orv::fs_stream {
namespace {

// The components of an absolute path with "." and ".." applied, or none when ".." would climb
// above the root.
std::optional<std::vector<std::string>> absolute_components(std::string_view absolutePath) {
  // Drops the leading slash, so callers must have checked that the text starts with one.
  auto parts = relative_components(absolutePath.substr(1));
  if (!parts) return std::nullopt;
  return std::move(parts).value();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path.append("/").append(part);
  return path.empty() ? "/" : path;
}

}  // namespace

void ReadGrants::grant(std::string_view absolutePath) {
  if (!absolutePath.starts_with('/')) return;
  auto parts = absolute_components(absolutePath);
  if (!parts) return;
  std::lock_guard hold(mutex_);
  // Stored in the joined form that lookups use: a grant of "/a/./b" matches a request for "/a/b".
  files_.insert(joined(*parts));
}

bool ReadGrants::granted(const std::string& normalPath) const {
  std::lock_guard hold(mutex_);
  return files_.contains(normalPath);
}

Result<PageReadPath> resolve_page_read(std::string_view pathText, const std::filesystem::path& dataFolder,
                                       const ReadGrants& grants) {
  // The system calls take C strings, which end at the first NUL, so the path opened would be
  // shorter than the one checked.
  if (pathText.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  if (!pathText.starts_with('/')) {
    auto parts = relative_components(pathText);
    if (!parts) return parts.failure();
    if (dataFolder.empty()) return fail("unknown path");
    std::filesystem::path path = dataFolder;
    for (const std::string& part : parts.value()) path /= part;
    return PageReadPath{std::move(path), dataFolder, std::move(parts).value()};
  }
  const auto parts = absolute_components(pathText);
  if (!parts) return fail(kReadScopeText);
  // A file the host handed over is read as it was handed, wherever it lies.
  if (grants.granted(joined(*parts))) return PageReadPath::host_file(joined(*parts));
  if (!dataFolder.empty() && dataFolder.is_absolute()) {
    const auto folder = absolute_components(dataFolder.native());
    // Whole components are compared, so "/data2/x" is not below "/data". The path must also be
    // longer than the folder, which excludes the folder itself; for "/srv/data" and
    // "/srv/data/a/b", below becomes {"a", "b"}.
    if (folder && parts->size() > folder->size() && std::equal(folder->begin(), folder->end(), parts->begin()))
      return PageReadPath{
          joined(*parts), dataFolder, {parts->begin() + static_cast<std::ptrdiff_t>(folder->size()), parts->end()}};
  }
  return fail(kReadScopeText);
}

Result<UniqueFd> open_page_read(const PageReadPath& file, int flags) {
  if (file.dataFolder.empty()) {
    const int fd = ::open(file.path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    return UniqueFd(fd);
  }
  // The data folder's own path may pass through links; nothing below it may.
  const int folder = ::open(file.dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fail(os_error_text(errno));
  // Keeps the folder's descriptor open until open_below has returned, and closes it on either
  // outcome.
  const UniqueFd held(folder);
  return open_below(folder, file.below, flags);
}

}  // namespace orv::fs_stream
