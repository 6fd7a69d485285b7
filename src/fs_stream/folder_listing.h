#pragma once
// The files of one folder with their sizes, as the page's media ledger compares them with what it
// charged: the regular files directly in the folder (no link, folder or other kind), by name, with
// the size the file system reports, at most kLongestListing of them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"

namespace orv::fs_stream {

inline constexpr std::size_t kLongestListing = 65536;

struct FolderFile {
  std::string name;
  std::uint64_t sizeBytes = 0;
};

struct FolderListing {
  std::vector<FolderFile> files;  // in ascending byte order of their names
  bool truncated = false;         // more files were there than kLongestListing
};

// {name, sizeBytes} and {files: [FolderFile], truncated}, keys in ascending order.
nlohmann::json to_json(const FolderFile& file);
nlohmann::json to_json(const FolderListing& listing);

// The folder held open at `folderFd` (the descriptor stays the caller's).
Result<FolderListing> list_folder(int folderFd);

}  // namespace orv::fs_stream
