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

// A time-out counted in the time an unloaded machine would need. While more work is runnable than
// the machine has cores (the one-minute load average), the wait's clock runs slower in proportion
// (at most eight times), so a test on a busy machine waits for the program rather than failing.
class LoadScaledDeadline {
 public:
  explicit LoadScaledDeadline(std::chrono::milliseconds budget);
  // Counts the real time since the last call at the machine's present load; true once spent.
  bool expired();
  // The real time to wait before asking again: what is left at today's load, at most a slice so
  // that a change of load is seen.
  std::chrono::milliseconds next_wait();

 private:
  double left_ms_;
  std::chrono::steady_clock::time_point last_;
};

class AppProcess {
 public:
  // Starts the executable with `args` and the environment `env` added to this process's own.
  AppProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  // Any other program, found by its path.
  AppProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env);
  ~AppProcess();  // ends the process if it still runs

  // The next test line (without "orv-test: ") that contains `text`; earlier lines are kept in
  // lines(). None after the time-out (a LoadScaledDeadline) or the end of output.
  std::optional<std::string> wait_for(const std::string& text,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The same for a line that contains every one of `parts` (in any order).
  std::optional<std::string> wait_for_all(const std::vector<std::string>& parts,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every test line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Collects output for a while (to see that nothing more arrives).
  void drain(std::chrono::milliseconds duration);
  // Waits for the exit; the exit code, or none after the time-out (a LoadScaledDeadline).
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
