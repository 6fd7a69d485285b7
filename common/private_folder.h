#pragma once
// Folders only their owner may enter: every folder created on the way gets mode 0700, and the last
// one, when it already exists and belongs to this user, is narrowed to 0700.
#include <filesystem>

#include "common/result.h"

namespace orv {

// Fails with the system's text when a folder cannot be made.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace orv
