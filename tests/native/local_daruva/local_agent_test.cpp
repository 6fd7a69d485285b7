/*
 * Tests how a local agent is detected and how a connection ticket is obtained from its script,
 * using real sockets, files and child processes. The fixture builds a home folder and a search
 * path holding a fake python3 that hands the script to the shell, so each test can write its
 * orvctl.py as a few shell lines. Settings carry these paths, the port and the time limit into the
 * functions, which keeps the machine's own installation out of the results.
 */
#include "local_daruva/local_agent.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "local_daruva/child_process.h"

namespace orv::local_daruva {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A loopback listener on a free port, closed at the end of the test.
class Listener {
 public:
  Listener() {
    // Close-on-exec keeps the socket out of the scripts the tests start; a child holding a copy
    // would keep the port open after close().
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which makes the system choose a free one.
    // getsockname below reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Connections are not accepted anywhere. A listening socket completes them in its backlog,
    // which is enough for a probe that only connects.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0) ADD_FAILURE();
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing, as the destructor runs after closed_port has already closed
    // the socket.
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class LocalAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orv-local-agent-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    // The fake interpreter runs the "script" as a shell script with the arguments it was given.
    write_executable(root_ / "bin" / "python3", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write_executable(const fs::path& path, const std::string& text) {
    // The unnamed stream closes here, before the file is run; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }
  fs::path script_path() const { return root_ / "home" / ".daruva/plugins/orv-platform/orvctl.py"; }
  void install_script(const std::string& shellBody) {
    fs::create_directories(script_path().parent_path());
    // The script gets no execute permission, since the interpreter only reads it. Calling this
    // again replaces the earlier body.
    std::ofstream(script_path()) << shellBody;
  }
  LocalAgentSettings settings(std::uint16_t port) const {
    LocalAgentSettings s;
    s.homeFolder = root_ / "home";
    s.port = port;
    // A relative and an empty entry come before the real one, so each test that finds python3 also
    // shows that they are passed over.
    s.searchPath = "relative/bin::" + (root_ / "bin").string();
    s.ticketTimeLimit = std::chrono::seconds(10);
    return s;
  }
  // Reads args.txt, which only a script that writes it leaves behind; otherwise the result is
  // empty.
  std::string recorded_arguments() const {
    std::ifstream in(root_ / "args.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  fs::path root_;
};

// Binding first yields a port number that was free, and closing the listener leaves nothing behind
// it.
std::uint16_t closed_port() {
  Listener listener;
  const auto port = listener.port();
  listener.close();
  return port;
}

TEST_F(LocalAgentTest, DetectionFollowsTheSourcePrecedence) {
  Listener listener;
  const std::uint16_t open = listener.port();
  const std::uint16_t shut = closed_port();

  // The only comparison of text in this test: it also fixes the order of the keys, which the json
  // comparisons below ignore.
  EXPECT_EQ(detect_local_daruva(settings(shut)).dump(),
            R"({"agentName":null,"directUrl":null,"found":false,"orvctlPath":null,"port":null,"source":"none"})");
  EXPECT_EQ(detect_local_daruva(settings(open)), (json{{"agentName", nullptr},
                                                       {"directUrl", "ws://127.0.0.1:" + std::to_string(open)},
                                                       {"found", true},
                                                       {"orvctlPath", nullptr},
                                                       {"port", open},
                                                       {"source", "port"}}));

  install_script("echo hi\n");
  // With both present the script is named as the source, but the open port still supplies
  // directUrl and port.
  EXPECT_EQ(detect_local_daruva(settings(open)), (json{{"agentName", nullptr},
                                                       {"directUrl", "ws://127.0.0.1:" + std::to_string(open)},
                                                       {"found", true},
                                                       {"orvctlPath", script_path().string()},
                                                       {"port", open},
                                                       {"source", "orvctl"}}));
  // The script alone is enough for found to be true, even though nothing listens on the port.
  EXPECT_EQ(detect_local_daruva(settings(shut)), (json{{"agentName", nullptr},
                                                       {"directUrl", nullptr},
                                                       {"found", true},
                                                       {"orvctlPath", script_path().string()},
                                                       {"port", nullptr},
                                                       {"source", "orvctl"}}));
}

TEST_F(LocalAgentTest, ScriptPathRules) {
  // A folder in the script's place is no script; a link to a file is.
  fs::create_directories(script_path());
  EXPECT_FALSE(find_native_orvctl(settings(0)).has_value());
  // The folder has to go before a link can be made under the same name.
  fs::remove(script_path());
  std::ofstream(root_ / "real.py") << "echo\n";
  fs::create_symlink(root_ / "real.py", script_path());
  // The answer is the path of the link, not of the file it points to.
  EXPECT_EQ(find_native_orvctl(settings(0)), script_path());

  // One separator between the home folder and the relative part, even when the home ends with one.
  auto withSlash = settings(0);
  withSlash.homeFolder = (root_ / "home").string() + "/";
  // Compared as strings, because comparing paths treats a doubled separator as a single one and
  // would hide the mistake.
  EXPECT_EQ(find_native_orvctl(withSlash)->string(), script_path().string());
}

TEST(WslProbe, FindsNothingOnLinux) {
  EXPECT_FALSE(probe_wsl_orvctl().has_value());
  // The arguments are the native script, the WSL script, whether the port is open, and its number.
  // With the port closed, the number 8790 must not appear in the answer.
  EXPECT_EQ(build_detection(std::nullopt, std::string("/home/ann/.daruva/plugins/orv-platform/orvctl.py"), false, 8790),
            (json{{"agentName", nullptr},
                  {"directUrl", nullptr},
                  {"found", true},
                  {"orvctlPath", "/home/ann/.daruva/plugins/orv-platform/orvctl.py"},
                  {"port", nullptr},
                  {"source", "wsl2"}}));
  EXPECT_EQ(build_detection(std::nullopt, std::nullopt, true, 8790)["directUrl"], "ws://127.0.0.1:8790");
}

TEST_F(LocalAgentTest, TicketWithoutAScriptIsNotFound) {
  EXPECT_EQ(issue_local_daruva_ticket(true, settings(0)).dump(), R"({"error":"orvctl not found","ok":false})");
}

TEST_F(LocalAgentTest, TicketRunsTheScriptAndAnswersItsLink) {
  // The script writes each argument on a line of its own and replaces the file on each run, so the
  // two calls below can be told apart.
  install_script("printf '%s\\n' \"$@\" > '" + (root_ / "args.txt").string() +
                 "'\n"
                 "echo 'warning: ignored' >&2\n"
                 "echo 'Ticket: orv://connect?ticket=AB12CD34&server=wss%3A%2F%2Frelay&room=pair-AB12CD34'\n");
  EXPECT_EQ(issue_local_daruva_ticket(false, settings(0)),
            (json{{"ok", true},
                  {"ticket", "AB12CD34"},
                  {"server", "wss://relay"},
                  {"room", "pair-AB12CD34"},
                  {"deeplink", "orv://connect?ticket=AB12CD34&server=wss%3A%2F%2Frelay&room=pair-AB12CD34"}}));
  EXPECT_EQ(recorded_arguments(), "ticket\n");

  EXPECT_EQ(issue_local_daruva_ticket(true, settings(0))["ok"], true);
  EXPECT_EQ(recorded_arguments(), "ticket\n--direct\n");
}

TEST_F(LocalAgentTest, TicketFailureAnswers) {
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // The first two rows print a usable link, so the way the script ends must outweigh its output.
  // In the second, $$ is the process started by the host, because the fake python3 replaces itself
  // with exec.
  const Case cases[] = {
      {"valid link but exit 1", "echo 'orv://connect?ticket=T&server=S'\nexit 1\n", "orvctl ticket failed"},
      {"killed by a signal", "echo 'orv://connect?ticket=T&server=S'\nkill -9 $$\n", "orvctl ticket failed"},
      {"no link", "echo 'no agent running'\n", "orvctl did not return a connection ticket"},
      {"link without server", "echo 'orv://connect?ticket=T'\n", "orvctl did not return a connection ticket"},
  };
  for (const auto& c : cases) {
    install_script(c.body);
    EXPECT_EQ(issue_local_daruva_ticket(true, settings(0)), (json{{"ok", false}, {"error", c.error}})) << c.name;
  }
}

TEST_F(LocalAgentTest, TicketFailsWhenNoAbsolutePathEntryHoldsPython3) {
  install_script("echo 'orv://connect?ticket=T&server=S'\n");
  auto s = settings(0);
  // Holds a relative entry, a dot and an empty entry, which shells take as the current folder. The
  // script does exist here, so the answer is a failed ticket and not "orvctl not found".
  s.searchPath = "relative/bin:.:";
  EXPECT_EQ(issue_local_daruva_ticket(true, s)["error"], "orvctl ticket failed");
}

TEST_F(LocalAgentTest, ASlowScriptIsEndedAtTheTimeLimitWithEverythingItStarted) {
  const fs::path marker = root_ / "survived";
  // The background part would create the marker after 2 seconds if it outlived the limit of 300
  // milliseconds. The script itself would run for 30 seconds, so finishing within 5 shows that it
  // was cut short.
  install_script("(sleep 2; touch '" + marker.string() + "') &\nsleep 30\n");
  auto s = settings(0);
  s.ticketTimeLimit = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(issue_local_daruva_ticket(true, s)["error"], "orvctl ticket failed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ::sleep(3);
  // By now more than 3 seconds have passed, beyond the moment at which a surviving background part
  // would have made the file.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LocalAgentTest, LargeOutputAndBrokenUtf8AreHandled) {
  // 300000 bytes are more than a Linux pipe holds by default, so the output has to be read while
  // the script runs; otherwise it would block until the time limit. The byte 0xFF is not valid
  // UTF-8 and must not spoil the link on the next line.
  install_script(
      "head -c 300000 /dev/zero | tr '\\0' 'x'\nprintf '\\377\\n'\necho 'orv://connect?ticket=T&server=S'\n");
  EXPECT_EQ(issue_local_daruva_ticket(true, settings(0))["ticket"], "T");
}

TEST(SearchPath, TakesOnlyAbsoluteEntriesWithAnExecutableFile) {
  const fs::path root = fs::temp_directory_path() / ("orv-search-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "plain");
  // A folder named python3 normally carries execute bits too, so checking permissions alone would
  // accept it.
  fs::create_directories(root / "folder" / "python3");
  fs::create_directories(root / "good");
  std::ofstream(root / "plain" / "python3") << "";
  std::ofstream(root / "good" / "python3") << "";
  fs::permissions(root / "good" / "python3", fs::perms::owner_all);
  const std::string list =
      "rel:" + (root / "folder").string() + "::" + (root / "plain").string() + ":" + (root / "good").string();
  if (::geteuid() != 0) {  // root may execute anything, so the plain file only counts as skipped for others
    EXPECT_EQ(find_on_search_path("python3", list), root / "good" / "python3");
  }
  // The same search without the plain file, so that this check holds for root as well.
  EXPECT_EQ(find_on_search_path("python3", "rel:" + (root / "folder").string() + ":" + (root / "good").string()),
            root / "good" / "python3");
  EXPECT_FALSE(find_on_search_path("python3", "").has_value());
  fs::remove_all(root);
}

}  // namespace
}  // namespace orv::local_daruva
