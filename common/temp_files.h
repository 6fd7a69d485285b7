#pragma once
// New, never reused files and folders named ".tmp" followed by six random letters and digits
// (and an optional suffix), created exclusively so an existing entry is never taken over.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"
#include "unique_fd.h"

namespace orv {

// ".tmp" + six characters from A-Z a-z 0-9 + suffix.
std::string random_temp_name(std::string_view suffix = {});

// A file just created with O_EXCL, with its descriptor.
struct UniqueTempFile {
  std::filesystem::path path;
  UniqueFd fd;
};

// Draws names until one is free (at most 65,536 attempts). Fails with the system's error text.
Result<UniqueTempFile> create_unique_temp_file(const std::filesystem::path& folder, std::string_view suffix,
                                               unsigned permissions);
Result<std::filesystem::path> create_unique_temp_folder(const std::filesystem::path& folder, unsigned permissions);

// The system's temporary folder ($TMPDIR, else /tmp) as an absolute path.
Result<std::filesystem::path> system_temp_folder();

}  // namespace orv
