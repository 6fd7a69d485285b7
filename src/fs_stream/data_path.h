#pragma once
// Paths from the page. A relative path resolves against the data folder, never the process's
// working folder, and may not climb out of it. What reads may name is fs_stream/read_scope.h's
// rule. Writes go only to files below orv-agents/ and orv-archive/ of the data
// folder (never bounds.json, the web view's storage or anything else there), follow no symbolic
// link on the way and create the folders they need.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_lookup.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace orv::fs_stream {

inline constexpr const char* kEscapeText = "path leaves the data folder";
inline constexpr const char* kWriteScopeText =
    "the page writes only to files below orv-agents/ and orv-archive/ in the data folder";

// The components of a relative path after "." and ".." are applied; fails with kEscapeText when
// ".." would climb above the start.
Result<std::vector<std::string>> relative_components(std::string_view relative);

// A file to write: its folder, held open, and its name inside that folder.
struct WriteTarget {
  UniqueFd folder;
  std::string name;
};

// Fails with kWriteScopeText for any path that does not name a file below orv-agents/ or
// orv-archive/ (absolute, climbing out, at the top level, in another folder), and with kLinkText
// (common/link_free_open.h) for a symbolic link on the way.
Result<WriteTarget> open_data_write_target(const FolderLookup& dataFolder, std::string_view pathText);

// The folder a path names below orv-agents/ or orv-archive/ of the data folder (the folders the page
// writes into), held open without following a link on the way: none when it, or a folder on the
// way, does not exist. Nothing is created. Fails as open_data_write_target does for any other path.
Result<std::optional<UniqueFd>> open_data_folder(const FolderLookup& dataFolder, std::string_view pathText);

// The probe's own file: its folder is opened as the path names it.
Result<WriteTarget> open_plain_write_target(const std::filesystem::path& path);

}  // namespace orv::fs_stream
