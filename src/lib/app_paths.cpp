/*
 * Works out a per-user folder and, as a separate step, creates folders. Both lookups go through
 * one helper, which differs only in the XDG variable and the fallback below the home folder. The
 * environment comes in as a function, while the password database is asked directly.
 */
#include "lib/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "common/os_error.h"

namespace orv {
namespace {

// An XDG variable counts only when it holds an absolute path.
const char* absolute_or_null(const char* value) { return value && value[0] == '/' ? value : nullptr; }

std::filesystem::path home_folder(const EnvLookup& env) {
  if (const char* home = absolute_or_null(env("HOME"))) return home;
  // Holds the strings that `entry` points to, so pw_dir must be copied into the returned path
  // before this goes. A record too large for it makes getpwuid_r fail, which ends in the empty
  // path.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

Result<std::filesystem::path> folder(std::string_view identifier, const EnvLookup& env, const char* variable,
                                     const char* homeRelative) {
  std::filesystem::path base;
  // A relative value such as "data" counts as unset. The home folder is looked up only then, so a
  // usable variable works without one.
  if (const char* value = absolute_or_null(env(variable))) {
    base = value;
  } else {
    const std::filesystem::path home = home_folder(env);
    if (home.empty()) return fail("unknown path");
    base = home / homeRelative;
  }
  return base / std::string(identifier);
}

}  // namespace

const char* process_env(const char* name) { return std::getenv(name); }

Result<std::filesystem::path> app_data_folder(std::string_view identifier, const EnvLookup& env) {
  return folder(identifier, env, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> app_config_folder(std::string_view identifier, const EnvLookup& env) {
  return folder(identifier, env, "XDG_CONFIG_HOME", ".config");
}

Result<void> create_folder(const std::filesystem::path& path) {
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(path, error);
  if (error) return fail(os_error_text(error));
  return {};
}

}  // namespace orv
