/*
 * Runs run_self_test with four replaceable probes in place of the real keyring, stream,
 * configuration and agent detection. Each fixture probe adds its name to one shared log, so a test
 * can tell which steps ran and in what order, and the parent folder shows whether the temporary
 * folder was removed. The failure tests swap out single probes or pass a missing parent. A last
 * test checks how the command line switch is recognised.
 */
#include "self_test/self_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv::self_test {
namespace {

namespace fs = std::filesystem;

class SelfTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = fs::temp_directory_path() / ("orv-self-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(parent_);
    fs::create_directories(parent_);
    // The probes capture the fixture, not their own state, so copies of probes_ still write to the
    // same log.
    probes_.credentialRoundTrip = [this](const fs::path& folder) -> Result<void> {
      calls_ += "keyring;";
      seenFolder_ = folder;
      std::ofstream(folder / "vault.enc") << "x";  // the probe may leave vault files in the folder
      return {};
    };
    probes_.fileStream = [this](const std::string& path) -> Result<void> {
      calls_ += "stream;";
      seenStream_ = path;
      return {};
    };
    probes_.configurationText = [this] {
      calls_ += "config;";
      return std::string(R"({"productName":"Orv Desktop","identifier":"com.tavimor.desktop"})");
    };
    probes_.detectLocalAgent = [this] {
      calls_ += "detect;";
      return nlohmann::json{{"agentName", nullptr},  {"directUrl", nullptr}, {"found", false},
                            {"orvctlPath", nullptr}, {"port", nullptr},      {"source", "none"}};
    };
  }
  void TearDown() override { fs::remove_all(parent_); }

  SelfTestProbes probes_;
  fs::path parent_;
  // One string for all four probes, because separate flags would not show the order of the calls.
  std::string calls_;
  fs::path seenFolder_;
  std::string seenStream_;
};

TEST_F(SelfTestTest, ReportsInOrderAndRemovesItsFolder) {
  const auto report = run_self_test(probes_, parent_);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report.value().dump(),
            R"({"identifier":"com.tavimor.desktop","keyring":"ok","localDaruva":{"agentName":null,"directUrl":null,)"
            R"("found":false,"orvctlPath":null,"port":null,"source":"none"},"self_test":"ok","stream":"ok"})");
  EXPECT_EQ(calls_, "keyring;stream;config;detect;");
  EXPECT_EQ(seenFolder_.parent_path(), parent_);
  EXPECT_EQ(seenFolder_.filename().string().substr(0, 4), ".tmp");
  // ".tmp" and six characters that vary make 10.
  EXPECT_EQ(seenFolder_.filename().string().size(), 10u);
  // The stream probe gets a path inside the same folder the keyring probe received, so removing
  // that folder clears both.
  EXPECT_EQ(seenStream_, (seenFolder_ / "stream").string());
  EXPECT_TRUE(fs::is_empty(parent_));
}

TEST_F(SelfTestTest, StopsAtTheFirstFailingStepAndStillRemovesItsFolder) {
  struct Case {
    const char* name;
    // Replaces one probe in the copy it is given.
    std::function<void(SelfTestProbes&)> breakIt;
    std::string error;
    std::string calls;
  };
  const Case cases[] = {
      {"keyring",
       [](SelfTestProbes& p) {
         // The replacements do not write to the log, so calls names only the steps before the
         // failing one: none here, "keyring;" when the stream fails. Detection would add
         // "detect;", and its absence shows that the run stopped.
         p.credentialRoundTrip = [](const fs::path&) -> Result<void> { return fail("credential roundtrip failed"); };
       },
       "credential roundtrip failed", ""},
      {"stream",
       [](SelfTestProbes& p) {
         p.fileStream = [](const std::string&) -> Result<void> { return fail("stream mismatch"); };
       },
       "stream mismatch", "keyring;"},
      {"configuration without identifier",
       [](SelfTestProbes& p) { p.configurationText = [] { return std::string("{}"); }; },
       "built-in configuration has no identifier", "keyring;stream;"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    // A fresh copy for each case, so that a probe broken in one case works again in the next.
    SelfTestProbes probes = probes_;
    c.breakIt(probes);
    const auto report = run_self_test(probes, parent_);
    ASSERT_FALSE(report.ok()) << c.name;
    EXPECT_EQ(report.error(), c.error) << c.name;
    EXPECT_EQ(calls_, c.calls) << c.name;
    EXPECT_TRUE(fs::is_empty(parent_)) << c.name;
  }
}

TEST_F(SelfTestTest, AConfigurationThatDoesNotParseAnswersTheParsersText) {
  // The text ends where the value should follow, so parsing itself fails. This differs from "{}",
  // which parses but has no identifier.
  probes_.configurationText = [] { return std::string("{\"identifier\":"); };
  const auto report = run_self_test(probes_, parent_);
  ASSERT_FALSE(report.ok());
  EXPECT_NE(report.error().find("parse error"), std::string::npos) << report.error();
}

TEST_F(SelfTestTest, AFolderThatCannotBeMadeAnswersTheSystemText) {
  const auto report = run_self_test(probes_, parent_ / "missing");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "No such file or directory (os error 2)");
  // The parent is not created on demand, and no probe runs without a folder.
  EXPECT_EQ(calls_, "");
}

TEST(SelfTestSwitch, MatchesTheWholeArgumentAnywhere) {
  const char* withSwitch[] = {"orv-desktop", "orv://pair?x", "--self-test", "--toggle"};
  // The switch is found even at index 0, where the program name usually stands.
  const char* programOnly[] = {"--self-test"};
  // Each entry misses by one detail: letter case, an added value, a single dash, a leading space.
  // One loose match would be enough to turn the result true.
  const char* near[] = {"orv-desktop", "--Self-Test", "--self-test=1", "-self-test", " --self-test"};
  EXPECT_TRUE(wants_self_test(4, withSwitch));
  EXPECT_TRUE(wants_self_test(1, programOnly));
  EXPECT_FALSE(wants_self_test(5, near));
}

}  // namespace
}  // namespace orv::self_test
