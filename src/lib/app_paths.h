#pragma once
// The application's per-user folders, named after the application identifier:
//   data folder:          $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>
//                         (bounds.json, the web view's storage, the interface's files)
//   configuration folder: $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>
//                         (vault.key, vault.enc)
// A lookup creates nothing; it fails with "unknown path" when no home folder is known.
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace orv {

// Reads one environment variable (null when unset); tests pass their own.
using EnvLookup = std::function<const char*(const char*)>;
const char* process_env(const char* name);

Result<std::filesystem::path> app_data_folder(std::string_view identifier, const EnvLookup& env = process_env);
Result<std::filesystem::path> app_config_folder(std::string_view identifier, const EnvLookup& env = process_env);

// Creates the folder and any missing parents; fails with the system's message and
// " (os error {code})".
Result<void> create_folder(const std::filesystem::path& folder);

}  // namespace orv
