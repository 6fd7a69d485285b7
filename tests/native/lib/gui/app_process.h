#pragma once
// Runs the real executable for the GUI tests, with the test hooks on, and reads its
// "orv-test: ..." lines.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::testing {

class AppProcess {
 public:
  // Starts the executable with `args` and the environment `env` added to this process's own.
  AppProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  // Any other program, found by its path.
  AppProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env);
  ~AppProcess();  // ends the process if it still runs

  // The next test line (without "orv-test: ") that contains `text`; earlier lines are kept in
  // lines(). None after the time-out or the end of output.
  std::optional<std::string> wait_for(const std::string& text,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The same for a line that contains every one of `parts` (in any order).
  std::optional<std::string> wait_for_all(const std::vector<std::string>& parts,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every test line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Collects output for a while (to see that nothing more arrives).
  void drain(std::chrono::milliseconds duration);
  // Waits for the exit; the exit code, or none after the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  const std::string& errors();                           // standard error so far
  const std::string& output() const { return output_; }  // standard output's other whole lines so far
  pid_t pid() const { return pid_; }

 private:
  bool read_some(std::chrono::milliseconds timeout);
  // Reads what `fd` has into `into`; closes it at its end. True when bytes came.
  static bool read_into(int& fd, std::string& into);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  std::string errors_;
  std::string output_;
  std::vector<std::string> lines_;
  std::size_t scanned_ = 0;
};

// Runs the executable to its end; answers the exit code, or -1 after the time-out.
int run_to_end(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::chrono::milliseconds timeout, std::string* errors = nullptr, std::string* output = nullptr);

std::filesystem::path executable();

// Removes a program's folder; its web processes may still be closing their files there just after it
// ended, so a file that goes away meanwhile is retried for a few seconds. Empty, or what failed.
std::string remove_program_folder(const std::filesystem::path& folder);

}  // namespace orv::testing
