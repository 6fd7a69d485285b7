#pragma once
// Raw file bytes for the page, without base64 or JSON: requests of the application's own scheme at
// kPageBytesPath. A GET reads (query path, offset, length; the bytes are the body, the file's size
// and end in the kTotalSizeHeader and kEofHeader headers); a PUT writes its body (query path,
// offset, truncate) and answers the count as text. Both follow exactly the rules of
// read_file_chunk and write_file_chunk (FileCommands), and a refusal answers that command's text.
//
// Only the application's own top page may use it: every request must carry this run's key in
// kPageBytesKeyHeader, which the host hands only to the top frame of its own pages (through the
// command bridge's script). A child frame of another origin has no key, cannot read the page's, and
// cannot add the header without a preflight that is refused like any keyless request; a request
// whose Origin header names another origin is refused too. Display-free: the shell's scheme handler
// and the tests reach it the same way.
//
// Pictures the page shows from their files are GETs of kPicturePath (query path and sig): an image
// element cannot send a header, so the address carries the proof instead, the hex HMAC-SHA-256 of
// the path under this run's key, which only the page holding the key can make. The whole file is
// the body, typed by its extension among the raster picture types (nothing the engine would run),
// under the same file rules as every other read. The engine decodes it outside the page's heap and
// drops it when the element leaves the page.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs_stream/file_chunks.h"

namespace orv::fs_stream {

inline constexpr std::string_view kPageBytesPath = "/__host/file-bytes";
inline constexpr std::string_view kPageBytesKeyHeader = "Orv-Bytes-Key";
inline constexpr std::string_view kTotalSizeHeader = "Orv-Total-Size";
inline constexpr std::string_view kEofHeader = "Orv-Eof";
inline constexpr const char* kPageBytesKeyText = "file bytes are only for the application's own page";
inline constexpr std::string_view kPicturePath = "/__host/picture";
// The largest picture file served; a larger one is refused with kPictureSizeText.
inline constexpr std::uint64_t kLongestPictureBytes = 64ull * 1024 * 1024;
inline constexpr const char* kPictureSizeText = "picture exceeds 64 MiB";
inline constexpr const char* kPictureTypeText = "not a picture file";

// One request as the scheme handler received it; the views point into the handler's own data.
struct PageBytesRequest {
  std::string_view method;
  std::string_view query;                  // after "?", without the fragment
  std::optional<std::string_view> key;     // kPageBytesKeyHeader
  std::optional<std::string_view> origin;  // the Origin header
  std::span<const std::uint8_t> body;      // at most kLongestWriteBytes + 1 bytes are needed
};

// One read asked for over the web process's message channel (lib/shell/page_bytes_messages.h): the
// key the page passed, the origin of the asking page and the read's arguments.
struct PageBytesRead {
  std::string_view key;
  std::string_view origin;
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct PageBytesReply {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class PageBytes {
 public:
  // `key` is this run's secret; `origin` the application's own ("orv-app://localhost").
  PageBytes(std::string key, std::string origin, std::shared_ptr<const FileCommands> files);

  // Reads the request's parts in order: key, origin, method, then the query's arguments; the first
  // that does not hold answers its refusal. Never throws.
  PageBytesReply answer(const PageBytesRequest& request) const;
  // A picture GET (kPicturePath): method, origin, the query's path and sig, then the file's type,
  // size and the file rules; the key header is not needed. Never throws.
  PageBytesReply picture(const PageBytesRequest& request) const;
  // A GET's read without HTTP: the same key, origin and file rules; a refusal is the same text.
  Result<FileBytes> read(const PageBytesRead& request) const;

 private:
  bool admits(std::optional<std::string_view> key, std::optional<std::string_view> origin) const;

  std::string key_;
  std::string origin_;
  std::shared_ptr<const FileCommands> files_;
};

}  // namespace orv::fs_stream
