// The screenshot and local-agent commands as the page reaches them: through the dispatcher with
// the host's own command table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "lib/command_bindings.h"
#include "lib/dispatcher.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Sends one command through a fresh dispatcher. Tasks run at once on the calling thread, so the
// reply is filled in before dispatch_command returns and the callback may safely refer to a local
// variable.
CommandReply call(std::string_view name, CommandPayload payload) {
  CommandDispatcher dispatcher(std::make_shared<CommandBodies>(bind_command_bodies(HostServices{})),
                               [](std::function<void()> task) { task(); });
  // This text stays in place if the callback does not run, so a lost answer shows up as a
  // rejection.
  CommandReply reply = CommandReply::reject("no answer");
  EXPECT_TRUE(dispatcher.dispatch_command(name, std::move(payload), [&](CommandReply r) { reply = std::move(r); }));
  return reply;
}

CommandPayload payload(const char* text) { return parse_command_payload(text).value(); }

// A screenshot that cannot be taken is still an accepted call whose JSON says ok false. Only
// arguments that do not fit the command give a rejection with plain text.
TEST(HostCommandTable, ScreenshotFailuresAreAnswersAndMissingModesAreRejections) {
  CommandReply unknown = call("capture_screenshot", payload(R"({"mode":"FULL"})"));
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.text, R"({"error":"Unknown screenshot mode","ok":false})");

  CommandReply region = call("capture_screenshot", payload(R"({"mode":"area"})"));
  EXPECT_TRUE(region.ok);
  EXPECT_EQ(region.text, R"({"error":"Region selection unavailable on Windows","ok":false})");

  CommandReply missing = call("capture_screenshot", payload("{}"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(
      missing.text,
      "invalid args `mode` for command `capture_screenshot`: command capture_screenshot missing required key mode");
}

TEST(HostCommandTable, LocalAgentCommandsAnswerObjectsWithSortedKeys) {
  // HOME is pointed at an empty folder, so a script installed for the user running the tests
  // cannot be found.
  const fs::path home = fs::temp_directory_path() / ("orv-binding-home-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  CommandReply ticket = call("issue_local_daruva_ticket", payload(R"({"directOnly":true})"));
  EXPECT_TRUE(ticket.ok);
  EXPECT_EQ(ticket.text, R"({"error":"orvctl not found","ok":false})");

  // The number 1 is not taken for true.
  CommandReply badArgument = call("issue_local_daruva_ticket", payload(R"({"directOnly":1})"));
  EXPECT_FALSE(badArgument.ok);
  EXPECT_EQ(
      badArgument.text,
      "invalid args `directOnly` for command `issue_local_daruva_ticket`: invalid type: integer `1`, expected a boolean");

  CommandReply detection = call("detect_local_daruva", CommandPayload::from_bytes());
  ASSERT_TRUE(detection.ok) << detection.text;
  const auto answer = nlohmann::json::parse(detection.text);
  // The comparison stops before the value of directUrl, because that depends on whether something
  // listens on the port of the machine running the tests.
  EXPECT_EQ(detection.text.rfind(R"({"agentName":null,"directUrl":)", 0), 0u) << detection.text;
  EXPECT_EQ(answer["orvctlPath"], nullptr);
  EXPECT_EQ(answer.size(), 6u);
  fs::remove_all(home);
}

}  // namespace
}  // namespace orv
