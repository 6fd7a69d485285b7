/*
 * Starts a program with its output on a pipe, then alternates between checking whether it has
 * ended, checking the deadline and waiting briefly for output. The pipe is non-blocking on the
 * host's side, so neither a silent child nor a descendant holding the pipe open can stall the
 * loop. Both ways out of the loop reap the child. A separate helper finds a program in a search
 * path list.
 */
#include "local_daruva/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"

extern char** environ;

namespace orv::local_daruva {
namespace {

using Clock = std::chrono::steady_clock;
// The longest single wait: a child's exit need not cause a pipe event, so the loop must look for
// it regularly.
constexpr int kTickMs = 20;

// Ties the two spawn objects to a scope, so that each return path of the caller destroys them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Reads what is available; returns false at end of file or on a read error.
bool read_available(int fd, std::string& sink) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Past the limit the room is 0 and bytes are dropped, but reading goes on; otherwise the
      // child could block on a full pipe.
      const std::size_t room = kMaxCapturedOutputBytes - std::min(sink.size(), kMaxCapturedOutputBytes);
      sink.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty pipe that is still open gives EAGAIN and keeps the stream alive; end of file and
    // real errors do not.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

ChildOutcome finish(int status, ChildOutcome outcome) {
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds timeLimit) {
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of other programs the host starts; the copy made by dup2 for
  // the child's standard output does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own lets a time-out end the script together with what it started;
  // signals the host ignores (SIGPIPE under a GUI toolkit) are reset for the child.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  // Group 0 means the child's own pid becomes its group id, which the negative pid in the time-out
  // kill relies on.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argvText;
  argvText.reserve(arguments.size() + 1);
  argvText.push_back(program.string());
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  // The pointers refer into argvText, so they are taken once it is complete and it must stay
  // unchanged until the spawn call returns.
  std::vector<char*> argv;
  for (auto& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  // While the host held its own write end, the pipe would never report end of file.
  writeEnd.reset();
  if (spawnError != 0) return fail(os_error_text(spawnError));

  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + timeLimit;
  ChildOutcome outcome;
  bool outputOpen = true;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      // Picks up output written between the last read and the exit.
      if (outputOpen) read_available(readEnd.get(), outcome.standardOutput);
      return finish(status, std::move(outcome));
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      // Collects the killed child so that it does not remain as a zombie; output read so far is
      // still returned, without an exit code.
      wait_blocking(pid);
      outcome.timedOut = true;
      return outcome;
    }
    // The cast rounds down, so the wait below adds 1: with 0.4 ms left it waits 1 ms instead of
    // spinning on 0, and with 500 ms left the tick caps it at 20.
    const auto remainingMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // poll ignores a descriptor of -1 and just sleeps; a closed pipe would be reported at once
    // every time and turn the loop into a busy one.
    pollfd watch{outputOpen ? readEnd.get() : -1, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(std::min<long long>(remainingMs + 1, kTickMs)));
    if (outputOpen && watch.revents != 0) outputOpen = read_available(readEnd.get(), outcome.standardOutput);
  }
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view searchPath) {
  while (true) {
    const std::size_t colon = searchPath.find(':');
    // Without a colon the entry is the whole rest of the list. For "bin::/usr/bin" and the name
    // "sh", the first two entries are skipped and "/usr/bin/sh" is tested.
    const std::string_view entry = searchPath.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      struct stat info {};
      // The regular file test is needed because directories usually pass the X_OK check too.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    searchPath.remove_prefix(colon + 1);
  }
}

}  // namespace orv::local_daruva
