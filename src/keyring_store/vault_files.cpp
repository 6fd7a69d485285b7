#include "keyring_store/vault_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace orv::keyring {
namespace {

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

// Temporary names in the vault folder: ".tmp" + six letters and digits.
constexpr std::size_t kTempNameLength = 10;

std::string temp_name() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".tmp";
  for (const std::uint8_t b : random_bytes(6)) name += kChars[b % 62];
  return name;
}

bool is_temp_name(const char* name) {
  if (std::strlen(name) != kTempNameLength || std::strncmp(name, ".tmp", 4) != 0) return false;
  for (const char* c = name + 4; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

// A file being written. Unnamed (O_TMPFILE) where the file system allows it, so that a process
// killed while writing leaves nothing behind; otherwise a fresh ".tmp…" name created exclusively.
struct TempFile {
  UniqueFd fd;
  std::string name;  // empty while unnamed
};

Result<TempFile> create_temp_file(int folderFd) {
  const int unnamed = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  if (unnamed >= 0) return TempFile{UniqueFd(unnamed), {}};
  for (int attempt = 0;; ++attempt) {
    std::string name = temp_name();
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) return TempFile{UniqueFd(fd), std::move(name)};
    if (errno != EEXIST || attempt >= 16) return os_failure(errno);
  }
}

// Gives a written file the name `name` in the folder; fails with EEXIST when the name is taken.
int link_temp_file(const TempFile& file, int folderFd, const char* name) {
  if (!file.name.empty()) return ::linkat(folderFd, file.name.c_str(), folderFd, name, 0);
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd.get());
  return ::linkat(AT_FDCWD, self.c_str(), folderFd, name, AT_SYMLINK_FOLLOW);
}

// Gives a written file a fresh ".tmp…" name (kept when it already has one).
Result<std::string> name_temp_file(const TempFile& file, int folderFd) {
  if (!file.name.empty()) return file.name;
  for (int attempt = 0;; ++attempt) {
    std::string name = temp_name();
    if (link_temp_file(file, folderFd, name.c_str()) == 0) return name;
    if (errno != EEXIST || attempt >= 16) return os_failure(errno);
  }
}

// Removes the ".tmp…" files that a process killed while saving left in the vault folder: each
// holds an older sealed vault (or key), which would keep a deleted secret readable. Callers hold
// the vault lock, so no save of this process is under way.
void remove_leftover_temp_files(int folderFd) {
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return;
  DIR* listing = ::fdopendir(listFd);
  if (!listing) {
    ::close(listFd);
    return;
  }
  ::rewinddir(listing);
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(listing))
    if (is_temp_name(entry->d_name)) leftovers.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& name : leftovers) ::unlinkat(folderFd, name.c_str(), 0);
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
  if (auto made = make_private_folder(folder); !made) return made.failure();
  return open_folder(folder);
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
  auto cleanup = [&] {
    if (!temp.value().name.empty()) ::unlinkat(folderFd, temp.value().name.c_str(), 0);
  };
  auto written =
      write_all(temp.value().fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (written && ::fsync(temp.value().fd.get()) != 0) written = os_failure(errno);
  if (!written) {
    cleanup();
    return written;
  }
  // A hard link never replaces an existing name: whoever created vault.key first wins.
  if (link_temp_file(temp.value(), folderFd, kKeyFileName) != 0) {
    const int error = errno;
    struct stat st {};
    const bool nowExists = ::fstatat(folderFd, kKeyFileName, &st, AT_SYMLINK_NOFOLLOW) == 0;
    cleanup();
    if (nowExists) return {};
    return fail("failed to persist temporary file: " + os_error_text(error));
  }
  cleanup();
  return {};
}

bool exists_in(int folderFd, const char* name) {
  struct stat st {};
  return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) hex.append({kDigits[b >> 4], kDigits[b & 15]});
  return hex;
}

// The key bytes of a stored key entry: exactly 64 lower-case hex digits.
Result<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() != 2 * kKeyFileBytes) return fail("invalid vault key");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (const char c : hex.substr(i, 2)) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return fail("invalid vault key");
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// The key file's bytes, moved into the store when it takes them (the file is removed only once the
// store gives the same key back).
Result<std::string> read_and_move_key_file(int folderFd, CredentialStore* keyStore) {
  auto bytes = read_key_file(folderFd);
  if (!bytes || !keyStore) return bytes;
  const std::string hex = hex_of(bytes.value());
  if (keyStore->write(kVaultKeyEntry, hex) == StoreStatus::Done) {
    const StoreRead back = keyStore->read(kVaultKeyEntry);
    if (back.status == StoreStatus::Done && back.secret == hex) ::unlinkat(folderFd, kKeyFileName, 0);
  }
  return bytes;
}

// The wrapping key's bytes: vault.key when there is one, else the store's entry, else a new key in
// the store or, when the store refuses it, a new vault.key. `vaultExists`: vault.enc is there.
Result<std::string> key_bytes(int folderFd, CredentialStore* keyStore, bool vaultExists) {
  if (exists_in(folderFd, kKeyFileName) || !keyStore) {
    if (!exists_in(folderFd, kKeyFileName)) {
      auto created = create_key_file(folderFd);
      if (!created) return created.failure();
    }
    return read_and_move_key_file(folderFd, keyStore);
  }
  const StoreRead stored = keyStore->read(kVaultKeyEntry);
  if (stored.status == StoreStatus::Done) return bytes_of_hex(stored.secret);
  if (stored.status == StoreStatus::Failed && vaultExists) return fail(kKeyUnavailableText);
  const auto fresh = random_bytes(kKeyFileBytes);
  const std::string bytes(fresh.begin(), fresh.end());
  if (keyStore->write(kVaultKeyEntry, hex_of(bytes)) == StoreStatus::Done) return bytes;
  if (auto created = create_key_file(folderFd); !created) return created.failure();
  return read_key_file(folderFd);
}

Result<VaultKey> load_key_in(int folderFd, const std::filesystem::path& folder, CredentialStore* keyStore,
                             bool vaultExists) {
  auto bytes = key_bytes(folderFd, keyStore, vaultExists);
  if (!bytes) return bytes.failure();
  return derive_vault_key(bytes.value(), folder_text(folder));
}

}  // namespace

Result<VaultKey> load_vault_key(const std::filesystem::path& folder, CredentialStore* keyStore) {
  auto folderFd = open_folder(folder);
  if (!folderFd) return folderFd.failure();
  const int dir = folderFd.value().get();
  return load_key_in(dir, folder, keyStore, exists_in(dir, kVaultFileName));
}

Result<VaultMap> load_vault(const std::filesystem::path& folder, CredentialStore* keyStore) {
  bool missing = false;
  auto folderFd = open_folder(folder, &missing);
  if (missing) return VaultMap{};
  if (!folderFd) return folderFd.failure();
  remove_leftover_temp_files(folderFd.value().get());
  const int fd = ::openat(folderFd.value().get(), kVaultFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return VaultMap{};
    return os_failure(errno);
  }
  UniqueFd file(fd);
  auto bytes = read_all(fd);
  if (!bytes) return bytes.failure();
  if (bytes.value().size() < kShortestVaultFile) return fail("invalid vault");
  auto key = load_key_in(folderFd.value().get(), folder, keyStore, true);
  if (!key) return key.failure();
  auto plain = open_vault(key.value(), bytes.value());
  if (!plain) return plain.failure();
  return parse_vault_map(plain.value());
}

Result<bool> settle_vault_key_file(const std::filesystem::path& folder, CredentialStore& keyStore) {
  bool missing = false;
  auto folderFd = open_folder(folder, &missing);
  if (missing) return false;
  if (!folderFd) return folderFd.failure();
  const int dir = folderFd.value().get();
  if (!exists_in(dir, kKeyFileName)) return false;
  if (auto moved = read_and_move_key_file(dir, &keyStore); !moved) return moved.failure();
  return exists_in(dir, kKeyFileName);
}

bool key_file_in(const std::filesystem::path& folder) {
  auto folderFd = open_folder(folder);
  return folderFd && exists_in(folderFd.value().get(), kKeyFileName);
}

Result<void> save_vault(const std::filesystem::path& folder, const VaultMap& map, CredentialStore* keyStore) {
  auto folderFd = create_folder(folder);
  if (!folderFd) return folderFd.failure();
  const int dir = folderFd.value().get();
  const auto nonce = random_bytes(kNonceBytes);
  auto key = load_key_in(dir, folder, keyStore, exists_in(dir, kVaultFileName));
  if (!key) return key.failure();
  auto sealed = seal_vault(key.value(), write_vault_map(map), nonce);
  if (!sealed) return sealed.failure();

  // Written unnamed, named only for the rename: a kill leaves at most that one short-lived name,
  // which the next load removes.
  auto temp = create_temp_file(dir);
  if (!temp) return temp.failure();
  auto written = write_all(temp.value().fd.get(), sealed.value());
  if (written && ::fsync(temp.value().fd.get()) != 0) written = os_failure(errno);
  std::string tempName = temp.value().name;
  if (written) {
    auto named = name_temp_file(temp.value(), dir);
    if (named) tempName = std::move(named.value());
    else written = named.failure();
  }
  if (written && ::renameat(dir, tempName.c_str(), dir, kVaultFileName) != 0) {
    written = fail("failed to persist temporary file: " + os_error_text(errno));
  }
  if (!written) {
    if (!tempName.empty()) ::unlinkat(dir, tempName.c_str(), 0);
    return written;
  }
  ::fsync(dir);  // the rename itself reaches the disk
  return {};
}

}  // namespace orv::keyring
