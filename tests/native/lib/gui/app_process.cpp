/*
 * Runs a program as a child process and collects what it prints, so that tests can wait for its
 * messages, its exit or its error text. Each wait loops over read_some, which moves bytes from the
 * two pipes into buffers kept by AppProcess; nothing reads in the background. Time limits mostly
 * go through LoadScaledDeadline, which stretches them on a busy machine. The destructor ends a
 * child that is still running.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Going through a map gives each name one entry, so a value in extra replaces the inherited one
// instead of standing beside it as a duplicate.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, int* out, int* err) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe descriptors out of the child; the dup2 actions below
  // give it copies at 1 and 2 without that flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<std::string> argStore = args;
  argStore.insert(argStore.begin(), program.string());
  std::vector<char*> argv;
  // argv holds pointers into the strings of argStore, so argStore must not change or go away
  // before posix_spawn returns. The same holds for envp and envStore.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = merged_environment(env);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number itself rather than setting
  // errno.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or reads would never report end of file after the child
  // exits.
  close(outPipe[1]);
  close(errPipe[1]);
  if (error != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(error));
  *out = outPipe[0];
  *err = errPipe[0];
  return pid;
}

// How many times slower than an unloaded machine this one runs now: the one-minute load average
// over the cores, at least 1 and at most 8.
double load_factor() {
  // A load of 12 on 4 cores gives 3. If no average is available, time counts unscaled; the max
  // covers hardware_concurrency returning 0.
  double load = 0;
  if (getloadavg(&load, 1) != 1) return 1;
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(load / cores, 1.0, 8.0);
}

}  // namespace

LoadScaledDeadline::LoadScaledDeadline(std::chrono::milliseconds budget)
    : left_ms_(static_cast<double>(budget.count())), last_(Clock::now()) {}

// Charges the time since the previous call, divided by the current load factor: 300 ms at factor 3
// uses up 100 ms of the budget. Each call moves last_, so no interval is charged twice.
bool LoadScaledDeadline::expired() {
  const auto now = Clock::now();
  const double realMs = std::chrono::duration<double, std::milli>(now - last_).count();
  last_ = now;
  left_ms_ -= realMs / load_factor();
  return left_ms_ <= 0;
}

// Turns the remaining budget back into real time: 50 ms left at factor 3 gives 151 ms. The 250 ms
// cap makes callers return often enough to sample the load again, and the added 1 avoids a zero
// wait.
std::chrono::milliseconds LoadScaledDeadline::next_wait() {
  constexpr double kSliceMs = 250;
  const double waitMs = std::min(kSliceMs, std::max(0.0, left_ms_) * load_factor());
  return std::chrono::milliseconds(static_cast<long long>(waitMs) + 1);
}

std::filesystem::path executable() {
  const char* path = std::getenv("ORV_DESKTOP_EXE");
  if (!path) throw std::runtime_error("ORV_DESKTOP_EXE is not set");
  return path;
}

// Retries for about five seconds, as removal can fail while something still uses the folder.
// Returns an empty string on success, which includes a folder that does not exist, and otherwise
// the last error.
std::string remove_program_folder(const std::filesystem::path& folder) {
  std::error_code error;
  for (int i = 0; i < 50; ++i) {
    std::filesystem::remove_all(folder, error);
    if (!error) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "cannot remove " + folder.string() + ": " + error.message();
}

AppProcess::AppProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    : AppProcess(executable(), args, env) {}

AppProcess::AppProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  pid_ = spawn(program, args, env, &out_, &err_);
}

AppProcess::~AppProcess() {
  // wait_exit sets pid_ to -1 once it has reaped the child, so a finished process is not signalled
  // again. After SIGKILL the blocking waitpid reaps the child, leaving no zombie.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool AppProcess::read_into(int& fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  // Zero bytes means end of file. Setting fd to -1 makes poll ignore that entry from then on and
  // keeps the destructor from closing it twice.
  if (n == 0) {
    close(fd);
    fd = -1;
  }
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Returns true only if bytes arrived; false covers a time-out, a failed poll and end of file
// alike.
bool AppProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // A caller's time left may already be below zero when it gets here (a loaded machine runs it late);
  // poll would take that for "no time-out" and wait for output that may never come.
  const int timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
  if (poll(fds, 2, timeoutMs) <= 0) return false;
  bool got = false;
  if (fds[0].revents && read_into(out_, pending_)) {
    got = true;
    // Splits off complete lines only; an unfinished tail stays in pending_ for the next read. With
    // "orv-test: ready\nab", lines_ gains "ready", the 10-character prefix being cut, and "ab"
    // waits for its newline.
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1)) {
      const std::string line = pending_.substr(0, nl);
      if (line.rfind("orv-test: ", 0) == 0) lines_.push_back(line.substr(10));
      else output_ += line + "\n";
    }
  }
  if (fds[1].revents && read_into(err_, errors_)) got = true;
  return got;
}

std::optional<std::string> AppProcess::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for_all({text}, timeout);
}

// One line must contain all the parts, in any order. scanned_ persists between calls, so lines
// passed over or returned are not matched again, and tests must wait for messages in the order
// they are printed.
std::optional<std::string> AppProcess::wait_for_all(const std::vector<std::string>& parts,
                                                    std::chrono::milliseconds timeout) {
  const auto matches = [&parts](const std::string& line) {
    for (const std::string& part : parts)
      if (line.find(part) == std::string::npos) return false;
    return true;
  };
  LoadScaledDeadline deadline(timeout);
  for (;;) {
    // Stored lines are searched before the deadline is checked, so a message that has already
    // arrived is found even with a zero time-out.
    for (; scanned_ < lines_.size(); ++scanned_)
      if (matches(lines_[scanned_])) return lines_[scanned_++];
    if (deadline.expired()) return std::nullopt;
    read_some(deadline.next_wait());
  }
}

// Uses plain clock time without load scaling, and reads for the whole duration even when output
// arrives early.
void AppProcess::drain(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) read_some(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  LoadScaledDeadline deadline(timeout);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Death by signal is reported as 128 plus its number, as shells do: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (deadline.expired()) return std::nullopt;
    // Reading while waiting keeps the child from blocking on a full pipe, which would stop it from
    // ever exiting.
    read_some(std::chrono::milliseconds(20));
  }
}

const std::string& AppProcess::errors() {
  // Picks up whatever is already in the pipes without waiting.
  while (read_some(std::chrono::milliseconds(0))) {
  }
  return errors_;
}

int run_to_end(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::chrono::milliseconds timeout, std::string* errors, std::string* output) {
  AppProcess process(args, env);
  const auto code = process.wait_exit(timeout);
  // errors() also reads the remaining standard output, so it comes before output() is copied.
  if (errors) *errors = process.errors();
  if (output) *output = process.output();
  // A time-out yields -1, and the destructor then stops the child.
  return code ? *code : -1;
}

}  // namespace orv::testing
