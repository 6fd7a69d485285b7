#pragma once
// Runs one program without a shell and collects its standard output, within a time limit.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv::local_daruva {

struct ChildOutcome {
  bool timedOut = false;        // the time limit ran out and the process group was killed
  std::optional<int> exitCode;  // empty when the child ended by a signal
  std::string standardOutput;   // raw bytes, at most kMaxCapturedOutputBytes of them
};

inline constexpr std::size_t kMaxCapturedOutputBytes = 16 * 1024 * 1024;

// Starts `program` (an absolute path) with `arguments` as given, standard input from /dev/null,
// standard error discarded, in a process group of its own, in the host's working folder and
// environment. Fails with the system's error text when it cannot be started.
Result<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds timeLimit);

// The first executable regular file named `name` in the absolute entries of a PATH-style
// list; empty and relative entries are skipped so the working folder is never searched.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view searchPath);

}  // namespace orv::local_daruva
