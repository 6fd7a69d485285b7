// The built executable started with "--self-test", with no display and no session bus.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "local_daruva/local_agent.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays outside the range 0 to 255 of real exit codes, so it can stand for a run that did not
  // exit normally.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SelfTestCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orv-self-test-cli-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A clean environment: only PATH, HOME and TMPDIR; no DISPLAY and no session bus address.
  Outcome run_app(const std::string& tmpdir, const std::string& arguments) {
    // The output files sit beside tmp and home, not inside them, so they do not disturb the checks
    // that those folders stay untouched. The config folder is only named here and not created, so
    // finding it later would mean the program made it.
    const std::string command = "env -i PATH=/usr/bin:/bin HOME='" + (root_ / "home").string() + "' TMPDIR='" + tmpdir +
                                "' XDG_CONFIG_HOME='" + (root_ / "home" / "config").string() + "' '" + ORV_DESKTOP_EXE +
                                "' " + arguments + " >'" + (root_ / "out").string() + "' 2>'" +
                                (root_ / "err").string() + "'";
    // system returns a wait status, not the exit code. WEXITSTATUS has a meaning only when
    // WIFEXITED holds.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(root_ / "out"), slurp(root_ / "err")};
  }

  fs::path root_;
};

TEST_F(SelfTestCli, PrintsTheCompactSortedReportAndLeavesNothingBehind) {
  // The switch stands between two other arguments, so it has to be found at any position and win
  // over them.
  const Outcome result = run_app((root_ / "tmp").string(), "orv://pair?x --self-test --toggle");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Must stop the test on empty output: back() needs at least one character.
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  // The first newline is also the last character, so the report is exactly one line.
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);

  const auto report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report.dump() + "\n", result.out);  // compact, keys ascending
  EXPECT_EQ(report["identifier"], "com.tavimor.desktop");
  EXPECT_EQ(report["keyring"], "ok");
  EXPECT_EQ(report["self_test"], "ok");
  EXPECT_EQ(report["stream"], "ok");
  // An agent really listening on this port of the test machine would change the localDaruva part.
  // The full text is therefore compared only when nothing answers within 250 ms; the checks above
  // hold either way.
  if (!orv::local_daruva::probe_loopback_port(orv::local_daruva::kDirectPort, std::chrono::milliseconds(250))) {
    EXPECT_EQ(result.out,
              R"({"identifier":"com.tavimor.desktop","keyring":"ok","localDaruva":{"agentName":null,"directUrl":null,)"
              R"("found":false,"orvctlPath":null,"port":null,"source":"none"},"self_test":"ok","stream":"ok"})"
              "\n");
  }
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_FALSE(fs::exists(root_ / "home" / "config"));  // the application's own folders are not touched
}

TEST_F(SelfTestCli, ReportsALocalAgentScriptUnderTheHomeFolder) {
  // The script has to exist before the program starts, and it lies under the HOME that run_app
  // passes on. The reported path must match this one exactly.
  const fs::path script = root_ / "home" / ".daruva/plugins/orv-platform/orvctl.py";
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "print('hi')\n";
  const Outcome result = run_app((root_ / "tmp").string(), "--self-test");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["localDaruva"]["found"], true);
  EXPECT_EQ(report["localDaruva"]["source"], "orvctl");
  EXPECT_EQ(report["localDaruva"]["orvctlPath"], script.string());
  EXPECT_EQ(report["stream"], "ok");
}

TEST_F(SelfTestCli, AFailureIsOneLineOnStandardErrorAndExitCodeOne) {
  // TMPDIR names a folder that does not exist, so the run fails with a file system error.
  const Outcome result = run_app((root_ / "no-such-folder").string(), "--self-test");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.empty());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(result.err.rfind("self-test failed: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("(os error "), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
}

}  // namespace
