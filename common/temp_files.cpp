/*
 * Creates temporary files and folders under random names. Both creators pass a lambda to
 * draw_until_free, which draws names until one is created, another error occurs or the attempts
 * run out. The lambdas leave the path, and for files the descriptor, in the creator's local
 * variables, which are used only after a zero result.
 */
#include "temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "os_error.h"

namespace orv {
namespace {

constexpr int kMaxAttempts = 65536;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// One generator per thread, so drawing needs no lock; two 32-bit draws are joined into its 64-bit
// seed on first use.
std::mt19937_64& name_generator() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  return generator;
}

// Calls create(candidate) with fresh names while it answers EEXIST; create returns 0 or an errno.
template <class Create>
int draw_until_free(const std::filesystem::path& folder, std::string_view suffix, Create create) {
  // Starting from EEXIST lets the first round run; if every attempt collides, EEXIST is also what
  // the caller gets.
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxAttempts && error == EEXIST; ++attempt)
    error = create(folder / random_temp_name(suffix));
  return error;
}

}  // namespace

std::string random_temp_name(std::string_view suffix) {
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(name_generator())];
  name += suffix;
  return name;
}

Result<UniqueTempFile> create_unique_temp_file(const std::filesystem::path& folder, std::string_view suffix,
                                               unsigned permissions) {
  std::filesystem::path created;
  int fd = -1;
  int error = draw_until_free(folder, suffix, [&](std::filesystem::path candidate) {
    // O_EXCL makes the check and the creation one step; without it two processes could open the
    // same file.
    fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd < 0) return errno;
    created = std::move(candidate);
    return 0;
  });
  if (error != 0) return fail(os_error_text(error));
  return UniqueTempFile{std::move(created), UniqueFd(fd)};
}

Result<std::filesystem::path> create_unique_temp_folder(const std::filesystem::path& folder, unsigned permissions) {
  std::filesystem::path created;
  int error = draw_until_free(folder, {}, [&](std::filesystem::path candidate) {
    if (::mkdir(candidate.c_str(), permissions) != 0) return errno;
    created = std::move(candidate);
    return 0;
  });
  if (error != 0) return fail(os_error_text(error));
  return created;
}

Result<std::filesystem::path> system_temp_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail(os_error_text(error.value()));
  // The folder may be relative when TMPDIR is, so it is resolved against the current directory.
  folder = std::filesystem::absolute(folder, error);
  if (error) return fail(os_error_text(error.value()));
  return folder;
}

}  // namespace orv
