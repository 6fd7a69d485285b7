/*
 * Looks for the orvctl script under the user's home folder and for a listener on a loopback port,
 * and runs the script to obtain a connection ticket. Both commands start from find_native_orvctl.
 * Detection then adds the WSL and port findings and merges them in build_detection, while ticket
 * issue runs the script with python3 and hands its output to parse_connect_link. Nothing is kept
 * between calls, so each one sees the files and environment as they are at that moment.
 */
#include "local_daruva/local_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/utf8.h"
#include "local_daruva/child_process.h"
#include "local_daruva/connect_link.h"

namespace orv::local_daruva {
namespace {

constexpr std::string_view kNotFoundError = "orvctl not found";
constexpr std::string_view kTicketFailedError = "orvctl ticket failed";

// Tries the settings, then $HOME, then the password database. A relative $HOME is skipped:
// HOME=work falls through to the password entry.
std::optional<std::filesystem::path> home_folder(const LocalAgentSettings& settings) {
  if (settings.homeFolder) return settings.homeFolder;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  // Holds the strings that entry points to, so it must live until pw_dir has been copied into the
  // returned path.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

nlohmann::json ticket_failure(std::string_view error) { return {{"ok", false}, {"error", error}}; }

}  // namespace

std::optional<std::filesystem::path> find_native_orvctl(const LocalAgentSettings& settings) {
  const auto home = home_folder(settings);
  if (!home) return std::nullopt;
  std::string text = home->string();
  // Joins with exactly one slash, so "/home/u" and "/home/u/" give the same path.
  if (text.empty() || text.back() != '/') text += '/';
  text += kScriptUnderHome;
  struct stat info {};
  // A dangling link fails in stat and a folder of that name fails S_ISREG; both count as not
  // found.
  if (::stat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::filesystem::path(text);
}

std::optional<std::string> probe_wsl_orvctl() { return std::nullopt; }

// The socket is non-blocking so that poll, not the kernel's own connect time-out, bounds the wait.
bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool reachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // Any other errno is an immediate refusal or error and leaves reachable false.
  if (!reachable && errno == EINPROGRESS) {
    pollfd watch{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&watch, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection also wakes poll, so only SO_ERROR tells success from failure. On a
    // time-out ready is 0 and the option is not read.
    reachable = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(fd);
  return reachable;
}

nlohmann::json build_detection(const std::optional<std::string>& nativePath, const std::optional<std::string>& wslPath,
                               bool reachable, std::uint16_t port) {
  // The unused fields stay present as null, so the object has the same keys whatever was found.
  nlohmann::json detection = {{"found", nativePath || wslPath || reachable},
                              {"source", nativePath  ? "orvctl"
                                         : wslPath   ? "wsl2"
                                         : reachable ? "port"
                                                     : "none"},
                              {"orvctlPath", nullptr},
                              {"directUrl", nullptr},
                              {"port", nullptr},
                              {"agentName", nullptr}};
  if (nativePath) detection["orvctlPath"] = *nativePath;
  else if (wslPath) detection["orvctlPath"] = *wslPath;
  if (reachable) {
    detection["directUrl"] = "ws://127.0.0.1:" + std::to_string(port);
    detection["port"] = port;
  }
  return detection;
}

nlohmann::json detect_local_daruva(const LocalAgentSettings& settings) {
  std::optional<std::string> native;
  // A path that is not UTF-8 is reported with its faults replaced; it is still the script.
  if (auto path = find_native_orvctl(settings)) native = utf8_lossy(path->string());
  std::optional<std::string> wsl;
  // WSL is asked only when the native script is missing, but the port is probed in either case.
  if (!native) wsl = probe_wsl_orvctl();
  const bool reachable = probe_loopback_port(settings.port, settings.connectTimeout);
  return build_detection(native, wsl, reachable, settings.port);
}

nlohmann::json issue_local_daruva_ticket(bool directOnly, const LocalAgentSettings& settings) {
  const auto script = find_native_orvctl(settings);
  // Without WSL there is no second place to look: probe_wsl_orvctl finds nothing.
  if (!script) return ticket_failure(kNotFoundError);

  std::string searchPath;
  if (settings.searchPath) searchPath = *settings.searchPath;
  else if (const char* path = std::getenv("PATH")) searchPath = path;
  // A missing python3 gives the general ticket error, since the script itself was found.
  const auto interpreter = find_on_search_path("python3", searchPath);
  if (!interpreter) return ticket_failure(kTicketFailedError);

  // The path goes in as its raw bytes, unlike in detection, because a repaired name would no
  // longer open the file.
  std::vector<std::string> arguments = {script->string(), "ticket"};
  if (directOnly) arguments.emplace_back("--direct");
  const auto outcome = run_child(*interpreter, arguments, settings.ticketTimeLimit);
  // ok() has to be tested first, as the later operands read value().
  if (!outcome.ok() || outcome.value().timedOut || outcome.value().exitCode != 0)
    return ticket_failure(kTicketFailedError);
  // Exit code 0 does not settle the answer: output without a usable link still becomes {ok: false}
  // in the parser.
  return parse_connect_link(utf8_lossy(outcome.value().standardOutput));
}

}  // namespace orv::local_daruva
