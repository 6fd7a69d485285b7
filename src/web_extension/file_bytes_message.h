#pragma once
// The one message between the page's web process extension (web_extension/page_extension.cpp) and
// the host (lib/shell/page_bytes_messages.cpp): a read of raw file bytes for the top page.
//   request  kReadFileBytesMessage, kReadFileBytesRequest: the page's key, path, offset, length.
//   reply    kReadFileBytesMessage, kReadFileBytesReply: the refusal text (empty when read), the
//            file's size and whether the bytes reach its end; when read, one file descriptor (a
//            sealed memfd) whose size is the count and whose content is the bytes.
namespace orv::web_extension {

inline constexpr const char* kReadFileBytesMessage = "orv-read-file-bytes";
inline constexpr const char* kReadFileBytesRequest = "(sstt)";
inline constexpr const char* kReadFileBytesReply = "(stb)";

}  // namespace orv::web_extension
