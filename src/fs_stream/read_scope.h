#pragma once
// What the page may read: the one rule behind every host path that hands file bytes to the page
// (the chunked reads and digests, and raw bytes served to it). A read names a file below the data
// folder (a relative path, or an absolute one that lies there), a screenshot the host took during
// this run, or a file the user picked in the host's open dialog during this run. Anything else is
// refused with kReadScopeText before the file system is touched. The rule is lexical: "." and ".."
// are applied to the text, never by following the file system. Below the data folder no symbolic
// link is followed either (kLinkText); a granted file opens as the host handed it.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace orv::fs_stream {

inline constexpr const char* kReadScopeText =
    "the page reads only files below the data folder, the host's screenshots and files the user picked";

// The files the host handed to the page during this run (screenshots, picked files), by absolute
// path with "." and ".." applied. Safe to use from any thread; nothing is ever withdrawn.
class ReadGrants {
 public:
  // Ignores a path that is not absolute.
  void grant(std::string_view absolutePath);
  bool granted(const std::string& normalPath) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> files_;
};

// A file a page read may open: a granted one by its path, or one below the data folder by the
// folder and the components below it.
struct PageReadPath {
  std::filesystem::path path;        // the whole path, "." and ".." applied
  std::filesystem::path dataFolder;  // empty for a granted file
  std::vector<std::string> below;    // path's components below dataFolder

  // A file opened as it is: one the host chose itself or handed to the page (a screenshot, a picked file).
  static PageReadPath host_file(std::filesystem::path path) { return PageReadPath{std::move(path), {}, {}}; }
};

// The file a page read may open for `pathText`, or why not: a relative path resolves inside the
// data folder (kEscapeText when it climbs out of it, "unknown path" when `dataFolder` is empty); an
// absolute path, once normalised, must be granted or lie below `dataFolder`, else kReadScopeText.
// A NUL byte in the text fails as an invalid argument.
Result<PageReadPath> resolve_page_read(std::string_view pathText, const std::filesystem::path& dataFolder,
                                       const ReadGrants& grants);

// Opens a resolved file with `flags`: below the data folder through no symbolic link (kLinkText),
// a granted file as it is.
Result<UniqueFd> open_page_read(const PageReadPath& file, int flags);

}  // namespace orv::fs_stream
