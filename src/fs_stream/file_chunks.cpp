/*
 * Reads, writes or hashes part or all of a file, opening it anew in each call. Page reads pass
 * through readable and then read_raw, which feeds the JSON, base64 and raw answers alike; digests
 * take the same first step and then hash_file. Page writes meet in write_in_scope, which opens the
 * target folder and hands it to write_bytes. Length and offset limits for the page's writes, and
 * the length limit for its reads, are tested before the path is resolved.
 */
#include "fs_stream/file_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/base64.h"
#include "common/link_free_open.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "fs_stream/path_name.h"

namespace orv::fs_stream {
namespace {

// The largest offset off_t can hold; a greater one would not survive the casts for pread and
// pwrite.
constexpr std::uint64_t kLongestPosition = std::numeric_limits<off_t>::max();
constexpr std::size_t kHashPieceBytes = 8192;

Failure os_failure(int error) { return fail(os_error_text(error)); }

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from holding the thread.
Result<UniqueFd> open_for_reading(const PageReadPath& path, struct stat& st) {
  auto file = open_page_read(path, O_RDONLY | O_NONBLOCK);
  if (!file) return file.failure();
  const int fd = file.value().get();
  // Taken from the open descriptor, so kind and size belong to the very file that is read, even if
  // the path is renamed meanwhile.
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  // Opening a folder read-only can succeed, so it is turned away here with its own error.
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  return std::move(file).value();
}

// One read, repeated when interrupted; 0 at the end of the file.
Result<std::size_t> read_some(int fd, char* into, std::size_t count, std::uint64_t* at) {
  // With `at` the read is positional and advances *at by the bytes it got; with null it uses the
  // descriptor's own position. A short count is no error, so callers loop until they have enough
  // or get 0.
  for (;;) {
    const ssize_t n = at ? ::pread(fd, into, count, static_cast<off_t>(*at)) : ::read(fd, into, count);
    if (n >= 0) {
      if (at) *at += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return os_failure(errno);
  }
}

// The bytes of a chunk with the file's size and whether the chunk reaches its end.
Result<FileBytes> read_raw(const PageReadPath& path, std::uint64_t offset, std::size_t length) {
  // Tested here as well because read_chunk and read_chunk_answer can be called without
  // FileCommands.
  if (length > kLongestReadBytes) return fail(kReadLengthText);
  struct stat st {};
  auto file = open_for_reading(path, st);
  if (!file) return file.failure();
  // Comes after the open, so a missing file is reported ahead of a bad offset.
  if (offset > kLongestPosition) return os_failure(EINVAL);

  const auto totalSize = static_cast<std::uint64_t>(st.st_size);
  // An offset at or past the end gives 0 instead of wrapping around.
  const std::uint64_t remaining = totalSize > offset ? totalSize - offset : 0;
  // Sized for what the file holds now; grows if the file grows while it is read.
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, remaining)), '\0');
  std::size_t filled = 0;
  std::uint64_t position = offset;
  while (filled < length) {
    // Reached when the size seen at the open is used up but `length` is not. For a 10-byte file
    // and a length of 100000 the buffer goes from 10 to 65536 bytes, and the next read returns 0
    // unless the file grew. The new size is above `filled`, so a read never asks for 0 bytes,
    // which would look like the end.
    if (filled == bytes.size()) bytes.resize(std::min(length, std::max<std::size_t>(bytes.size() * 2, 65536)));
    auto n = read_some(file.value().get(), bytes.data() + filled, bytes.size() - filled, &position);
    if (!n) return n.failure();
    if (n.value() == 0) break;
    filled += n.value();
  }
  // Cuts off the zero filler that no read reached.
  bytes.resize(filled);

  FileBytes chunk;
  chunk.bytes = std::move(bytes);
  chunk.totalSize = totalSize;
  const std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - filled
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + filled;
  // Measured against the size at the open: in a 10-byte file, offset 4 with 6 bytes read ends at
  // 10 and is eof, and an offset past the end is eof with no bytes.
  chunk.eof = end >= totalSize;
  return chunk;
}

}  // namespace

nlohmann::json to_json(FileChunk chunk) {
  // The default nlohmann object sorts its keys, so the order of these assignments does not shape
  // the output.
  nlohmann::json out = nlohmann::json::object();
  out["bytesRead"] = chunk.bytesRead;
  out["dataBase64"] = std::move(chunk.dataBase64);
  out["eof"] = chunk.eof;
  out["totalSize"] = chunk.totalSize;
  return out;
}

nlohmann::json to_json(FileHash hash) {
  nlohmann::json out = nlohmann::json::object();
  out["name"] = std::move(hash.name);
  out["sha256"] = std::move(hash.sha256);
  out["sizeBytes"] = hash.sizeBytes;
  return out;
}

Result<FileChunk> read_chunk(const PageReadPath& path, std::uint64_t offset, std::size_t length) {
  auto raw = read_raw(path, offset, length);
  if (!raw) return raw.failure();
  FileChunk chunk;
  chunk.dataBase64 = encode_base64(raw.value().bytes);
  // Counts the file's bytes, not the base64 characters: 4 bytes read travel as 8 characters.
  chunk.bytesRead = raw.value().bytes.size();
  chunk.totalSize = raw.value().totalSize;
  chunk.eof = raw.value().eof;
  return chunk;
}

Result<std::string> read_chunk_answer(const PageReadPath& path, std::uint64_t offset, std::size_t length) {
  auto raw = read_raw(path, offset, length);
  if (!raw) return raw.failure();
  const FileBytes& chunk = raw.value();
  // The keys in ascending order, as to_json writes them; base64 needs no escaping.
  std::string answer;
  // 128 covers the keys, numbers and punctuation; the rest is the exact base64 length.
  answer.reserve(128 + (chunk.bytes.size() + 2) / 3 * 4);
  // Built by hand, so a field added to FileChunk and to_json has to be added here too. An empty
  // file gives {"bytesRead":0,"dataBase64":"","eof":true,"totalSize":0}.
  answer.append(R"({"bytesRead":)").append(std::to_string(chunk.bytes.size())).append(R"(,"dataBase64":")");
  append_base64(chunk.bytes, answer);
  answer.append(R"(","eof":)").append(chunk.eof ? "true" : "false");
  answer.append(R"(,"totalSize":)").append(std::to_string(chunk.totalSize)).append("}");
  return answer;
}

Result<std::vector<std::uint8_t>> decode_chunk(std::string_view dataBase64) {
  // Limits the text itself, before the decoder reserves memory for it.
  if (dataBase64.size() > kLongestWriteBase64) return fail(kWriteLengthText);
  return decode_base64(dataBase64);
}

Result<std::uint64_t> write_bytes(const WriteTarget& target, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                  bool truncate) {
  // With O_NONBLOCK, opening a FIFO that has no reader fails instead of waiting. The mode 0600
  // matters only when the file is created.
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  auto file = open_child_file(target.folder.get(), target.name, flags, 0600);
  if (!file) return file.failure();
  const int fd = file.value().get();
  struct stat st {};
  // Runs after the open, so st_size is 0 when truncating and otherwise the length take_back
  // returns to.
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (offset > kLongestPosition) return os_failure(EINVAL);

  // A write that fails takes back what it added: a file it emptied goes, any other is cut back to
  // the length it had, so a full disk keeps no half-written file nobody charged.
  const auto take_back = [&](Failure failure) -> Failure {
    // The failure was built from errno before this runs, so the calls below may change errno
    // without altering what is reported.
    if (truncate) {
      ::unlinkat(target.folder.get(), target.name.c_str(), 0);
    } else {
      while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
      }
    }
    return failure;
  };
  std::size_t written = 0;
  std::uint64_t position = offset;
  // pwrite may take fewer bytes than asked, so `written` and `position` advance together. With no
  // bytes the loop is skipped: the file is still created or emptied, and the answer is 0.
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return take_back(os_failure(errno));
    }
    // Without progress the loop would never end.
    if (n == 0) return take_back(fail("failed to write whole buffer"));
    written += static_cast<std::size_t>(n);
    position += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::uint64_t>(bytes.size());
}

Result<FileHash> hash_file(const PageReadPath& path, std::string_view pathText) {
  struct stat st {};
  auto file = open_for_reading(path, st);
  if (!file) return file.failure();
  Sha256 digest;
  char piece[kHashPieceBytes];
  std::uint64_t total = 0;
  for (;;) {
    // The null position reads on from where the last piece ended, starting at 0 in the freshly
    // opened file.
    auto n = read_some(file.value().get(), piece, sizeof piece, nullptr);
    if (!n) return n.failure();
    if (n.value() == 0) break;
    digest.update(std::string_view(piece, n.value()));
    // Summed from the bytes hashed rather than taken from st, so size and digest agree even if the
    // file changes length meanwhile.
    total += n.value();
  }
  return FileHash{digest.finish_hex(), total, last_path_component(pathText)};
}

// `grants` must not be null: readable dereferences it without a test.
FileCommands::FileCommands(FolderLookup dataFolder, std::shared_ptr<const ReadGrants> grants)
    : dataFolder_(std::move(dataFolder)), grants_(std::move(grants)) {}

Result<PageReadPath> FileCommands::readable(const std::string& path) const {
  auto folder = dataFolder_();
  // A relative path needs the data folder; an absolute one can still be a granted file.
  if (!folder && !path.starts_with('/')) return folder.failure();
  // When the lookup failed, only an absolute path gets this far, and it is resolved with an empty
  // data folder.
  return resolve_page_read(path, folder ? folder.value() : std::filesystem::path(), *grants_);
}

Result<FileChunk> FileCommands::read_file_chunk(const std::string& path, std::uint64_t offset,
                                                std::size_t length) const {
  // Ahead of readable, so an oversized request gets the length text even if its path is bad too.
  if (length > kLongestReadBytes) return fail(kReadLengthText);
  auto resolved = readable(path);
  if (!resolved) return resolved.failure();
  return read_chunk(resolved.value(), offset, length);
}

Result<std::string> FileCommands::read_file_chunk_answer(const std::string& path, std::uint64_t offset,
                                                         std::size_t length) const {
  if (length > kLongestReadBytes) return fail(kReadLengthText);
  auto resolved = readable(path);
  if (!resolved) return resolved.failure();
  return read_chunk_answer(resolved.value(), offset, length);
}

Result<std::uint64_t> FileCommands::write_file_chunk(const std::string& path, std::uint64_t offset,
                                                     std::string_view dataBase64, bool truncate) const {
  // The limit and the decoding come before any folder is created or file opened.
  auto bytes = decode_chunk(dataBase64);
  if (!bytes) return bytes.failure();
  return write_in_scope(path, offset, bytes.value(), truncate);
}

Result<FileBytes> FileCommands::read_file_bytes(const std::string& path, std::uint64_t offset,
                                                std::size_t length) const {
  if (length > kLongestReadBytes) return fail(kReadLengthText);
  auto resolved = readable(path);
  if (!resolved) return resolved.failure();
  return read_raw(resolved.value(), offset, length);
}

Result<std::uint64_t> FileCommands::write_file_bytes(const std::string& path, std::uint64_t offset,
                                                     std::span<const std::uint8_t> bytes, bool truncate) const {
  // The limit comes before any folder is created or file opened.
  if (bytes.size() > kLongestWriteBytes) return fail(kWriteLengthText);
  return write_in_scope(path, offset, bytes, truncate);
}

Result<std::uint64_t> FileCommands::write_in_scope(const std::string& path, std::uint64_t offset,
                                                   std::span<const std::uint8_t> bytes, bool truncate) const {
  // Limits where a write starts, not where it ends: exactly 68,719,476,736 passes, one more fails.
  if (offset > kLargestPageWriteOffset) return fail(kWriteOffsetText);
  auto target = open_data_write_target(dataFolder_, path);
  if (!target) return target.failure();
  // `target` keeps the folder open throughout, since write_bytes may also have to unlink the file
  // in it.
  return write_bytes(target.value(), offset, bytes, truncate);
}

Result<FileHash> FileCommands::hash_file_sha256(const std::string& path) const {
  auto resolved = readable(path);
  if (!resolved) return resolved.failure();
  return hash_file(resolved.value(), path);
}

Result<FolderListing> FileCommands::list_folder_files(const std::string& path) const {
  auto folder = open_data_folder(dataFolder_, path);
  if (!folder) return folder.failure();
  // The Result tells of a failure, the optional inside it of a folder that does not exist.
  if (!folder.value()) return FolderListing{};
  return list_folder(folder.value()->get());
}

}  // namespace orv::fs_stream
