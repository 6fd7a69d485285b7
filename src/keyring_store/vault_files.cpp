#include "keyring_store/vault_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace orv::keyring {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

Failure os_failure(int error) { return fail(os_error_text(error)); }

std::string folder_text(const std::filesystem::path& folder) { return utf8_lossy(folder.native()); }

Result<std::string> read_all(int fd) {
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return fail("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A fresh file ".tmp" + six letters and digits in the folder, created exclusively.
struct TempFile {
  UniqueFd fd;
  std::string name;
};

Result<TempFile> create_temp_file(int folderFd) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    std::string name = ".tmp";
    for (const std::uint8_t b : random_bytes(6)) name += kChars[b % 62];
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) return TempFile{UniqueFd(fd), std::move(name)};
    if (errno != EEXIST || attempt >= 16) return os_failure(errno);
  }
}

// Opens an existing folder; ENOENT is left to the caller through `missing`.
Result<UniqueFd> open_folder(const std::filesystem::path& folder, bool* missing = nullptr) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (missing && errno == ENOENT) *missing = true;
    return os_failure(errno);
  }
  return UniqueFd(fd);
}

// mkdir -p with 0700 for every folder it creates; an existing vault folder is narrowed to 0700.
Result<UniqueFd> create_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) return os_failure(errno);
  }
  auto fd = open_folder(folder);
  if (!fd) return fd.failure();
  struct stat st{};
  if (::fstat(fd.value().get(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    ::fchmod(fd.value().get(), kFolderMode);
  }
  return fd;
}

Result<std::string> read_key_file(int folderFd) {
  const int fd = ::openat(folderFd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_failure(errno);
  UniqueFd owned(fd);
  auto bytes = read_all(fd);
  if (!bytes) return bytes.failure();
  if (bytes.value().size() != kKeyFileBytes) return fail("invalid vault key");
  return bytes;
}

Result<void> create_key_file(int folderFd) {
  const auto key = random_bytes(kKeyFileBytes);
  auto temp = create_temp_file(folderFd);
  if (!temp) return temp.failure();
  auto cleanup = [&] { ::unlinkat(folderFd, temp.value().name.c_str(), 0); };
  auto written = write_all(temp.value().fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (written && ::fsync(temp.value().fd.get()) != 0) written = os_failure(errno);
  if (!written) {
    cleanup();
    return written;
  }
  // A hard link never replaces an existing name: whoever created vault.key first wins.
  if (::linkat(folderFd, temp.value().name.c_str(), folderFd, kKeyFileName, 0) != 0) {
    const int error = errno;
    struct stat st{};
    const bool nowExists = ::fstatat(folderFd, kKeyFileName, &st, AT_SYMLINK_NOFOLLOW) == 0;
    cleanup();
    if (nowExists) return {};
    return fail("failed to persist temporary file: " + os_error_text(error));
  }
  cleanup();
  return {};
}

Result<VaultKey> load_key_in(int folderFd, const std::filesystem::path& folder) {
  struct stat st{};
  if (::fstatat(folderFd, kKeyFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    auto created = create_key_file(folderFd);
    if (!created) return created.failure();
  }
  auto bytes = read_key_file(folderFd);
  if (!bytes) return bytes.failure();
  return derive_vault_key(bytes.value(), folder_text(folder));
}

}  // namespace

Result<VaultKey> load_vault_key(const std::filesystem::path& folder) {
  auto folderFd = open_folder(folder);
  if (!folderFd) return folderFd.failure();
  return load_key_in(folderFd.value().get(), folder);
}

Result<VaultMap> load_vault(const std::filesystem::path& folder) {
  bool missing = false;
  auto folderFd = open_folder(folder, &missing);
  if (missing) return VaultMap{};
  if (!folderFd) return folderFd.failure();
  const int fd = ::openat(folderFd.value().get(), kVaultFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return VaultMap{};
    return os_failure(errno);
  }
  UniqueFd file(fd);
  auto bytes = read_all(fd);
  if (!bytes) return bytes.failure();
  if (bytes.value().size() < kShortestVaultFile) return fail("invalid vault");
  auto key = load_key_in(folderFd.value().get(), folder);
  if (!key) return key.failure();
  auto plain = open_vault(key.value(), bytes.value());
  if (!plain) return plain.failure();
  return parse_vault_map(plain.value());
}

Result<void> save_vault(const std::filesystem::path& folder, const VaultMap& map) {
  auto folderFd = create_folder(folder);
  if (!folderFd) return folderFd.failure();
  const int dir = folderFd.value().get();
  const auto nonce = random_bytes(kNonceBytes);
  auto key = load_key_in(dir, folder);
  if (!key) return key.failure();
  auto sealed = seal_vault(key.value(), write_vault_map(map), nonce);
  if (!sealed) return sealed.failure();

  auto temp = create_temp_file(dir);
  if (!temp) return temp.failure();
  const std::string& tempName = temp.value().name;
  auto written = write_all(temp.value().fd.get(), sealed.value());
  if (written && ::fsync(temp.value().fd.get()) != 0) written = os_failure(errno);
  if (written && ::renameat(dir, tempName.c_str(), dir, kVaultFileName) != 0) {
    written = fail("failed to persist temporary file: " + os_error_text(errno));
  }
  if (!written) {
    ::unlinkat(dir, tempName.c_str(), 0);
    return written;
  }
  ::fsync(dir);  // the rename itself reaches the disk
  return {};
}

}  // namespace orv::keyring
