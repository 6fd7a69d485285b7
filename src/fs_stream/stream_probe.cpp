/*
 * Runs the chunked write, read and hash calls against one file, each step relying on what the step
 * before left there. The first failing step ends the run and its failure is passed on as it came.
 */
#include "fs_stream/stream_probe.h"

#include "fs_stream/file_chunks.h"

namespace orv::fs_stream {
namespace {

constexpr const char* kMismatch = "stream mismatch";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

Result<std::uint64_t> write_plain(const std::filesystem::path& path, std::uint64_t offset, std::string_view dataBase64,
                                  bool truncate) {
  auto bytes = decode_chunk(dataBase64);
  if (!bytes) return bytes.failure();
  auto target = open_plain_write_target(path);
  if (!target) return target.failure();
  return write_bytes(target.value(), offset, bytes.value(), truncate);
}

}  // namespace

Result<void> probe_file_stream(const std::filesystem::path& path) {
  // Truncates first: bytes left over from a longer earlier file would change the total size and
  // the digest compared below.
  if (auto first = write_plain(path, 0, "YQ==", true); !first) return first.failure();
  if (auto second = write_plain(path, 1, "YmM=", false); !second) return second.failure();

  // Asks for 9 bytes where only 2 remain (3 less the offset 1), so the short count and the end
  // flag are checked too.
  auto chunk = read_chunk(PageReadPath::host_file(path), 1, 9);
  if (!chunk) return chunk.failure();
  const nlohmann::json expected = {{"dataBase64", "YmM="}, {"totalSize", 3}, {"bytesRead", 2}, {"eof", true}};
  if (to_json(chunk.value()) != expected) return fail(kMismatch);

  auto hash = hash_file(PageReadPath::host_file(path), path.native());
  if (!hash) return hash.failure();
  if (hash.value().sha256 != kAbcDigest) return fail(kMismatch);
  return {};
}

}  // namespace orv::fs_stream
