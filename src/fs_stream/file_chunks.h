#pragma once
// Chunked file access for the page: a read, a write or a digest per call; no handle, position or
// cache survives between calls. The commands' bytes travel as standard base64; the raw forms
// (read_file_bytes, write_file_bytes) apply the same rules to bytes as they are.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_lookup.h"
#include "common/result.h"
#include "fs_stream/data_path.h"
#include "fs_stream/folder_listing.h"
#include "fs_stream/read_scope.h"

namespace orv::fs_stream {

inline constexpr std::size_t kLongestReadBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kLongestWriteBase64 = 4 * ((kLongestReadBytes + 2) / 3);  // 11,184,812
inline constexpr std::size_t kLongestWriteBytes = kLongestReadBytes;
inline constexpr const char* kReadLengthText = "chunk exceeds 8 MiB";
inline constexpr const char* kWriteLengthText = "chunk too large";
// The page's writes start at most 64 GiB into a file: a larger offset would only make a huge sparse
// file out of a stray number.
inline constexpr std::uint64_t kLargestPageWriteOffset = std::uint64_t{1} << 36;  // 68,719,476,736
inline constexpr const char* kWriteOffsetText = "write offset beyond 68719476736 bytes";

struct FileChunk {
  std::string dataBase64;
  std::uint64_t bytesRead = 0;
  std::uint64_t totalSize = 0;
  bool eof = false;
};

// A chunk's bytes as they are.
struct FileBytes {
  std::string bytes;
  std::uint64_t totalSize = 0;
  bool eof = false;
};

struct FileHash {
  std::string sha256;
  std::uint64_t sizeBytes = 0;
  std::string name;
};

// JSON objects with their keys in ascending order.
nlohmann::json to_json(FileChunk chunk);
nlohmann::json to_json(FileHash hash);

// The operations on a file already resolved; the probe and the screenshots use them directly, with
// a path of the host's own (PageReadPath::host_file).
Result<FileChunk> read_chunk(const PageReadPath& path, std::uint64_t offset, std::size_t length);
// The same chunk as the compact JSON text of to_json(FileChunk), its base64 written straight into it.
Result<std::string> read_chunk_answer(const PageReadPath& path, std::uint64_t offset, std::size_t length);
// The size limit and the strict decoder of a written chunk (its texts are the decoder's).
Result<std::vector<std::uint8_t>> decode_chunk(std::string_view dataBase64);
Result<std::uint64_t> write_bytes(const WriteTarget& target, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                  bool truncate);
Result<FileHash> hash_file(const PageReadPath& path, std::string_view pathText);

// The command bodies and the raw forms of the first two, with the data folder for relative paths.
// Reads and digests follow resolve_page_read with `grants`; writes open_data_write_target; listings
// open_data_folder.
class FileCommands {
 public:
  explicit FileCommands(FolderLookup dataFolder,
                        std::shared_ptr<const ReadGrants> grants = std::make_shared<const ReadGrants>());

  Result<FileChunk> read_file_chunk(const std::string& path, std::uint64_t offset, std::size_t length) const;
  // read_file_chunk's answer as JSON text (what the command replies).
  Result<std::string> read_file_chunk_answer(const std::string& path, std::uint64_t offset, std::size_t length) const;
  Result<std::uint64_t> write_file_chunk(const std::string& path, std::uint64_t offset, std::string_view dataBase64,
                                         bool truncate) const;
  // read_file_chunk's chunk without base64, under the same checks in the same order.
  Result<FileBytes> read_file_bytes(const std::string& path, std::uint64_t offset, std::size_t length) const;
  // write_file_chunk for bytes already decoded: at most kLongestWriteBytes, else kWriteLengthText.
  Result<std::uint64_t> write_file_bytes(const std::string& path, std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes, bool truncate) const;
  Result<FileHash> hash_file_sha256(const std::string& path) const;
  // The files of a folder the page writes into (open_data_folder); an empty listing when the folder
  // does not exist.
  Result<FolderListing> list_folder_files(const std::string& path) const;

 private:
  Result<PageReadPath> readable(const std::string& path) const;
  Result<std::uint64_t> write_in_scope(const std::string& path, std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes, bool truncate) const;

  FolderLookup dataFolder_;
  std::shared_ptr<const ReadGrants> grants_;
};

}  // namespace orv::fs_stream
