/*
 * Feeds window events, command lines, shortcut presses and tray menu ids to the handlers and
 * checks what they do to a fake shell and tray. The handlers act through a real WindowCommands
 * object, so the tests look at window state, the bounds.json file, the recorded page events and
 * the exit count.
 */
#include "lib/host_handlers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_shell.h"

namespace orv {
namespace {

using testing::FakeShell;
using testing::FakeTray;

// Member order matters: commands takes the shell and tray, and handlers takes commands, so each
// must be declared after what it uses. The folder is still empty at that point; the lambda reads
// it when called, after SetUp has filled it in.
class HostHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.windows["main"] = {true, false, false, {10, 20}, {1280, 820}};
    shell.windows["quick-launcher"] = {};
    folder = std::filesystem::temp_directory_path() / ("orv-hh-" + std::to_string(getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  FakeShell shell;
  FakeTray tray;
  WindowCommands commands{shell, &tray, [this] { return Result<std::filesystem::path>(folder); }};
  std::vector<std::string> emitted;
  int exits = 0;
  HostHandlers handlers{commands,
                        shell,
                        [this](std::string_view label, std::string_view event, std::string payload) {
                          // Each page event is kept as one string of label, event and JSON
                          // payload, which is the form the tests compare.
                          emitted.push_back(std::string(label) + " " + std::string(event) + " " + payload);
                          return Result<void>();
                        },
                        [this] { ++exits; },
                        {"orv"}};
};

// With the tray present the window is hidden but not minimised; once the tray is gone the same
// event leaves it visible and minimised.
TEST_F(HostHandlersTest, ClosingTheMainWindowSavesThenHidesWithATrayOrMinimisesWithout) {
  handlers.on_window_event("main", WindowEvent::CloseRequested);
  EXPECT_FALSE(shell.w("main").visible);
  EXPECT_FALSE(shell.w("main").minimized);
  EXPECT_TRUE(std::filesystem::exists(folder / "bounds.json"));
  shell.w("main").visible = true;
  tray.present = false;
  handlers.on_window_event("main", WindowEvent::CloseRequested);
  EXPECT_TRUE(shell.w("main").visible);
  EXPECT_TRUE(shell.w("main").minimized);
}

// Neither a move of the launcher nor a close of an unknown window may write the bounds file, which
// belongs to the main window.
TEST_F(HostHandlersTest, ClosingTheLauncherHidesIt) {
  shell.w("quick-launcher").visible = true;
  handlers.on_window_event("quick-launcher", WindowEvent::CloseRequested);
  EXPECT_FALSE(shell.w("quick-launcher").visible);
  handlers.on_window_event("quick-launcher", WindowEvent::Moved);
  handlers.on_window_event("other", WindowEvent::CloseRequested);
  EXPECT_FALSE(std::filesystem::exists(folder / "bounds.json"));
}

// The text is x, y, width, height: 30 and 40 come from the second position, 1280 and 820 from
// SetUp.
TEST_F(HostHandlersTest, MovesOfTheMainWindowSaveEachTime) {
  handlers.on_window_event("main", WindowEvent::Moved);
  shell.w("main").position = {30, 40};
  handlers.on_window_event("main", WindowEvent::Resized);
  std::ifstream in(folder / "bounds.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[30,40,1280,820]");
}

// A plain second start shows, restores and focuses the main window. With both a link and --toggle,
// the toggle wins: the launcher opened a step earlier hides again and no event goes out. Alone, an
// upper-case scheme is accepted and sent on in lower case, while the desk-login link adds no
// event.
TEST_F(HostHandlersTest, SecondStarts) {
  shell.w("main") = {false, true, false, {}, {}};
  handlers.on_second_instance(std::vector<std::string>{"/bin/orv"});
  EXPECT_TRUE(shell.w("main").visible && !shell.w("main").minimized && shell.w("main").focused);
  handlers.on_second_instance(std::vector<std::string>{"/bin/orv", "--toggle"});
  EXPECT_TRUE(shell.w("quick-launcher").visible);
  handlers.on_second_instance(std::vector<std::string>{"/bin/orv", "orv://pair?t=1", "--toggle"});
  EXPECT_FALSE(shell.w("quick-launcher").visible);
  EXPECT_TRUE(emitted.empty());  // the link is not the only argument
  handlers.on_second_instance(std::vector<std::string>{"/bin/orv", "ORV://pair?t=1"});
  handlers.on_second_instance(std::vector<std::string>{"/bin/orv", "orv://desk-login?t=1"});
  EXPECT_EQ(emitted, (std::vector<std::string>{"main orv://deep-link \"orv://pair?t=1\""}));
}

// The link is sent once; given together with --toggle it is not sent again and the launcher opens
// instead. "--Toggle" must be ignored, since a toggle here would hide the launcher.
TEST_F(HostHandlersTest, StartLinkAndToggle) {
  handlers.on_start(std::vector<std::string>{"/bin/orv", "orv://connect?t=2"});
  EXPECT_EQ(emitted, (std::vector<std::string>{"main orv://deep-link \"orv://connect?t=2\""}));
  EXPECT_FALSE(shell.w("quick-launcher").visible);
  handlers.on_start(std::vector<std::string>{"/bin/orv", "orv://connect?t=2", "--toggle"});
  EXPECT_EQ(emitted.size(), 1u);
  EXPECT_TRUE(shell.w("quick-launcher").visible);
  handlers.on_start(std::vector<std::string>{"/bin/orv", "--Toggle"});
  EXPECT_TRUE(shell.w("quick-launcher").visible);
}

// A release that also toggled would hide the launcher the press had just shown.
TEST_F(HostHandlersTest, ShortcutTogglesOnPressOnly) {
  handlers.on_quick_shortcut(true);
  handlers.on_quick_shortcut(false);
  EXPECT_TRUE(shell.w("quick-launcher").visible);
  handlers.on_quick_shortcut(true);
  EXPECT_FALSE(shell.w("quick-launcher").visible);
}

// Ids match by exact case, so "Exit" leaves the count at 0 and "exit" raises it to 1.
TEST_F(HostHandlersTest, TrayMenu) {
  shell.w("main").visible = false;
  handlers.on_tray_menu_event("voice");
  EXPECT_TRUE(shell.w("main").visible);
  EXPECT_EQ(emitted, (std::vector<std::string>{"main orv://live-voice null"}));
  handlers.on_tray_menu_event("quick");
  EXPECT_TRUE(shell.w("quick-launcher").visible);
  handlers.on_tray_menu_event("status");
  handlers.on_tray_menu_event("Exit");
  EXPECT_EQ(exits, 0);
  handlers.on_tray_menu_event("exit");
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace orv
