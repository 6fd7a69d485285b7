#pragma once
// Paths from the page. A relative path resolves against the data folder, never the process's
// working folder, and may not climb out of it. Reads may also name any absolute path (the user's
// own files, screenshots); writes stay inside the data folder, follow no symbolic link on the way
// and create the folders below orv-agents/ and orv-archive/ that they need.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_lookup.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace orv::fs_stream {

inline constexpr const char* kEscapeText = "path leaves the data folder";
inline constexpr const char* kAbsoluteWriteText = "only paths inside the data folder can be written";

// The components of a relative path after "." and ".." are applied; fails with kEscapeText when
// ".." would climb above the start.
Result<std::vector<std::string>> relative_components(std::string_view relative);

// The file a read (or hash) opens: an absolute path as given, a relative one inside the data folder.
Result<std::filesystem::path> resolve_read_path(const FolderLookup& dataFolder, std::string_view pathText);

// A file to write: its folder, held open, and its name inside that folder.
struct WriteTarget {
  UniqueFd folder;
  std::string name;
};

// Fails for an absolute path, a path that climbs out, a symbolic link on the way, or a missing
// folder outside orv-agents/ and orv-archive/ (with the system's text).
Result<WriteTarget> open_data_write_target(const FolderLookup& dataFolder, std::string_view pathText);

// The probe's own file: its folder is opened as the path names it.
Result<WriteTarget> open_plain_write_target(const std::filesystem::path& path);

}  // namespace orv::fs_stream
