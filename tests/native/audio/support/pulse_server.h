#pragma once
// A private PulseAudio server for one test: its own runtime, home and socket folders under a
// temporary folder, one null sink (whose monitor is the default source), stopped when dropped.
// Sets PULSE_SERVER for this process so that ALSA's pulse plugin reaches it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orv::audio::testing {

class PulseServer {
 public:
  // Starts the server; ok() tells whether it answers. why() says what went wrong otherwise.
  PulseServer() {
    char pattern[] = "/tmp/orv-pulse-XXXXXX";
    if (!mkdtemp(pattern)) {
      why_ = "cannot create a temporary folder";
      return;
    }
    folder_ = pattern;
    for (const char* sub : {"run", "home", "config"}) std::filesystem::create_directories(folder_ / sub);
    chmod((folder_ / "run").c_str(), 0700);
    const std::string socket = (folder_ / "run" / "native").string();
    const std::string exe = find_pulseaudio();
    if (exe.empty()) {
      why_ = "pulseaudio is not installed (scripts/install-deps.sh installs it)";
      return;
    }
    const std::string log = (folder_ / "pulse.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", (folder_ / "home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("PULSE_SERVER");
      FILE* out = std::freopen(log.c_str(), "w", stdout);
      (void)out;
      dup2(fileno(stdout), fileno(stderr));
      const std::string unixModule = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      execl(exe.c_str(), exe.c_str(), "--system=false", "--exit-idle-time=-1", "-n", "--daemonize=false",
            "--use-pid-file=false", "--disallow-exit", "--log-target=stderr", "-L", unixModule.c_str(), "-L",
            "module-null-sink sink_name=orv_null rate=48000", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) {
      why_ = "fork failed";
      return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(socket)) {
        ok_ = true;
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ok_) {
      why_ = "pulseaudio did not start: " + read_log();
      return;
    }
    server_ = "unix:" + socket;
    setenv("PULSE_SERVER", server_.c_str(), 1);
  }

  ~PulseServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Ends the server at once, as a crash or a lost connection would.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  std::string read_log() const {
    std::ifstream in(folder_ / "pulse.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::string find_pulseaudio() {
    for (const char* path : {"/usr/bin/pulseaudio", "/usr/local/bin/pulseaudio"}) {
      if (access(path, X_OK) == 0) return path;
    }
    return {};
  }

  std::filesystem::path folder_;
  std::string server_;
  std::string why_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace orv::audio::testing
