/*
 * Reads a file once in 8 KiB blocks and takes the SHA-256 digest and the byte count from the same
 * bytes, so the two agree.
 */
#include "screenshot/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/os_error.h"
#include "common/sha256.h"

namespace orv::screenshot {

Result<nlohmann::json> hash_capture_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  Sha256 hash;
  std::uint64_t size = 0;
  std::uint8_t buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // Only the last path component is reported: "/tmp/a.png" gives "a.png". An empty file gives
  // sizeBytes 0.
  return nlohmann::json{{"name", std::filesystem::path(path).filename().string()}, {"sha256", hash.finish_hex()}, {"sizeBytes", size}};
}

}  // namespace orv::screenshot
