/*
 * Drives WindowCommands against a fake shell and a fake tray, with a real folder under the
 * system's temporary directory for the files the commands keep. A test seeds the fakes or writes a
 * file, calls a command, then checks its result, the ordered list of requests the shell recorded
 * and what is on disk. Tests change the fakes after the commands object is built, and the next
 * call must see the change. The plain functions behind the commands, for bounds, colours and
 * monitor edges, are also called directly at their limits.
 */
#include "lib/window_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fake_shell.h"
#include "lib/window_background.h"
#include "lib/window_bounds.h"

namespace orv {
namespace {

using testing::FakeShell;
using testing::FakeTray;

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that overlap apart. The folder is only named
    // here, not created, so the first save in a test also proves that the command creates it.
    folder = std::filesystem::temp_directory_path() /
             ("orv-wc-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "com.tavimor.desktop";
    shell.windows["main"] = {true, false, false, {120, 80}, {1280, 820}};
    shell.windows["quick-launcher"] = {};
  }
  // Removes the per-test directory above the folder, so it also cleans up when a test has put a
  // plain file in the folder's place.
  void TearDown() override { std::filesystem::remove_all(folder.parent_path()); }

  std::string bounds_file() { return read_folder_file("bounds.json"); }
  // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
  // also proves that the file exists.
  std::string read_folder_file(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_bounds(const std::string& text) {
    std::filesystem::create_directories(folder);
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // next command reads it.
    std::ofstream(folder / "bounds.json", std::ios::binary) << text;
  }

  std::filesystem::path folder;
  FakeShell shell;
  FakeTray tray;
  // Must stay below shell and tray, which it is built from. The lambda reads the folder at each
  // call, not when it is built, because the folder is still empty until SetUp runs.
  WindowCommands commands{shell, &tray, [this] { return Result<std::filesystem::path>(folder); }};
};

TEST_F(WindowCommandsTest, SaveWritesTheCompactArrayAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(commands.save_window_bounds().ok());
  EXPECT_EQ(bounds_file(), "[120,80,1280,820]");
  // A monitor left of or above the primary one gives negative corners, so the sign has to survive
  // in the file.
  shell.w("main").position = {-1920, -5};
  ASSERT_TRUE(commands.save_window_bounds().ok());
  EXPECT_EQ(bounds_file(), "[-1920,-5,1280,820]");
  // Anything left beside bounds.json after two saves, such as a temporary file, would raise this
  // count above 1.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST_F(WindowCommandsTest, SaveWhileMinimizedKeepsTheEarlierFile) {
  ASSERT_TRUE(commands.save_window_bounds().ok());
  shell.w("main").minimized = true;
  // If the minimized save wrote anything, the file would begin with 1,1. The command skips the
  // write and still reports success.
  shell.w("main").position = {1, 1};
  ASSERT_TRUE(commands.save_window_bounds().ok());
  EXPECT_EQ(bounds_file(), "[120,80,1280,820]");
}

TEST_F(WindowCommandsTest, SaveReportsOsErrors) {
  std::filesystem::create_directories(folder.parent_path());
  // A plain file in the folder's place makes the save fail even when the tests run as root, which
  // permission bits would not do. The parent has to exist first, since opening a stream creates no
  // directories.
  std::ofstream(folder) << "a file where the folder should be";
  const auto r = commands.save_window_bounds();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

TEST_F(WindowCommandsTest, RestoreClampsTheSizeThenMoves) {
  // Blanks inside the array and a trailing newline are accepted. The size 100 by 50 is below both
  // minimums and is raised to 300 by 200, and the size is requested before the position.
  write_bounds(" [ 10 , 20 , 100 , 50 ]\n");
  ASSERT_TRUE(commands.restore_window_bounds().ok());
  EXPECT_EQ(shell.w("main").size.width, 300u);
  EXPECT_EQ(shell.w("main").size.height, 200u);
  EXPECT_EQ(shell.w("main").position.x, 10);
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"set_inner_size main", "set_outer_position main"}));
  // Each side is clamped by itself: the width 20000 is lowered to 16000, while the height 900 is
  // within range and kept.
  write_bounds("[0,0,20000,900]");
  ASSERT_TRUE(commands.restore_window_bounds().ok());
  EXPECT_EQ(shell.w("main").size.width, 16000u);
  EXPECT_EQ(shell.w("main").size.height, 900u);
}

TEST_F(WindowCommandsTest, RestoreIgnoresAMissingFileAndACornerOffEveryMonitor) {
  ASSERT_TRUE(commands.restore_window_bounds().ok());
  // A corner outside the monitors is not an error: the command succeeds and sends the shell no
  // request.
  write_bounds("[1920,0,1280,820]");
  ASSERT_TRUE(commands.restore_window_bounds().ok());
  EXPECT_TRUE(shell.requests.empty());
  shell.screens.push_back({-1280, -200, 1280, 1024});  // a monitor left of and above the primary one
  // The corner alone decides. The added monitor covers x from -1280 to -1 and y from -200 to 823,
  // so (-1000,-100) is on it, although the window reaches past its right edge.
  write_bounds("[-1000,-100,1280,820]");
  ASSERT_TRUE(commands.restore_window_bounds().ok());
  EXPECT_EQ(shell.w("main").position.x, -1000);
}

TEST_F(WindowCommandsTest, RestoreRefusesMalformedFilesAndChangesNothing) {
  // An empty file is an error, unlike a missing one. 2147483648 is one more than a signed 32-bit
  // position holds, and 4294967296 one more than an unsigned 32-bit size holds.
  for (const char* text : {"", "[1,2,3]", "[1,2,3,4,5]", "[1,2,-3,4]", "[1,2,3.5,4]", "[1,2,3,4] x", "[1,2,3,4]]", "{}",
                           "[2147483648,0,1,1]", "[0,0,4294967296,1]", "[\"1\",2,3,4]"}) {
    write_bounds(text);
    const auto r = commands.restore_window_bounds();
    EXPECT_FALSE(r.ok()) << text;
  }
  EXPECT_TRUE(shell.requests.empty());
  // The last text of the loop is still there: a refused file is neither deleted nor rewritten.
  EXPECT_EQ(bounds_file(), "[\"1\",2,3,4]");
}

TEST_F(WindowCommandsTest, TheBackgroundPaintsTheMainWindowAndIsKeptOnlyWhenItChanged) {
  // No file yet: the default theme's colour.
  EXPECT_EQ(commands.kept_window_background(), kDefaultBackground);
  // Surrounding blanks and upper-case digits are accepted, but the file gets the normal form:
  // lower case, without a newline.
  ASSERT_TRUE(commands.save_window_background(" #DCEAD4\n").ok());
  EXPECT_EQ(shell.backgrounds["main"], (RgbColour{0xdc, 0xea, 0xd4}));
  EXPECT_EQ(read_folder_file(kBackgroundFileName), "#dcead4");
  EXPECT_EQ(commands.kept_window_background(), (RgbColour{0xdc, 0xea, 0xd4}));
  const auto written = std::filesystem::last_write_time(folder / kBackgroundFileName);
  ASSERT_TRUE(commands.save_window_background("#dcead4").ok());
  // An unchanged time shows that the same colour was not written again. The window is still
  // painted on each call, which is why three requests are expected at the end.
  EXPECT_EQ(std::filesystem::last_write_time(folder / kBackgroundFileName), written);
  ASSERT_TRUE(commands.save_window_background("#140b20").ok());
  EXPECT_EQ(read_folder_file(kBackgroundFileName), "#140b20");
  EXPECT_EQ(shell.requests,
            (std::vector<std::string>{"set_background main", "set_background main", "set_background main"}));
}

TEST_F(WindowCommandsTest, ABadColourIsRefusedAndABadFileGivesTheDefault) {
  // "#+0b0b0" and "#-0b0b0" have the length of a valid colour, so a length check followed by a
  // number parser that accepts signs would let them through.
  for (const char* text :
       {"", "  ", "#fff", "#1234567", "0b0b0f0", "#0b0b0g", "red", "# 0b0b0f", "#0b0b0f;", "#+0b0b0", "#-0b0b0"}) {
    EXPECT_EQ(commands.save_window_background(text).error(), "expected a colour #rrggbb") << text;
  }
  // The text is checked before anything else happens, so a refused colour neither paints the
  // window nor creates the file.
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / kBackgroundFileName));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / kBackgroundFileName, std::ios::binary) << "#ffffff trailing";
  EXPECT_EQ(commands.kept_window_background(), kDefaultBackground);
  EXPECT_EQ(format_colour({0, 0x7f, 0xff}), "#007fff");
  EXPECT_EQ(parse_colour("#007FFF").value(), (RgbColour{0, 0x7f, 0xff}));
}

// Pure green and pure blue have equal channel values but need different text colours, so a plain
// average of the channels would fail here.
TEST(WindowBackground, TextReadsOnEachThemesBackground) {
  constexpr RgbColour light{0xf2, 0xf0, 0xec}, dark{0x11, 0x14, 0x18};
  const std::pair<RgbColour, RgbColour> cases[] = {
      {{0x0b, 0x0b, 0x0f}, light},                                                          // warm-dark
      {{0x14, 0x0b, 0x20}, light},                                                          // vice-sunset
      {{0xdc, 0xea, 0xd4}, dark},                                                           // light
      {{0x00, 0x00, 0x00}, light}, {{0xff, 0xff, 0xff}, dark}, {{0x00, 0xff, 0x00}, dark},  // green weighs most
      {{0x00, 0x00, 0xff}, light},                                                          // blue least
  };
  for (const auto& [background, text] : cases) EXPECT_EQ(text_colour_on(background), text) << format_colour(background);
}

TEST_F(WindowCommandsTest, ToggleShowsAndFocusesThenHides) {
  ASSERT_TRUE(commands.toggle_quick_launcher().ok());
  EXPECT_TRUE(shell.w("quick-launcher").visible);
  EXPECT_TRUE(shell.w("quick-launcher").focused);
  // The second call finds the window visible and therefore hides it; the same command does both.
  ASSERT_TRUE(commands.toggle_quick_launcher().ok());
  EXPECT_FALSE(shell.w("quick-launcher").visible);
  EXPECT_EQ(shell.requests,
            (std::vector<std::string>{"show quick-launcher", "focus quick-launcher", "hide quick-launcher"}));
}

TEST_F(WindowCommandsTest, ShowMainRestoresAndFocusesAndStopsAtARefusal) {
  shell.w("main") = {false, true, false, {}, {}};
  ASSERT_TRUE(commands.show_main_window().ok());
  EXPECT_TRUE(shell.w("main").visible);
  EXPECT_FALSE(shell.w("main").minimized);
  EXPECT_TRUE(shell.w("main").focused);
  // Cleared so that the list below holds the second call alone. The window is already visible and
  // not minimized by then, yet both requests are sent again. The refused one is recorded too, and
  // no focus request follows it.
  shell.requests.clear();
  shell.refuse = "unminimize";
  EXPECT_EQ(commands.show_main_window().error(), "refused");
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"show main", "unminimize main"}));
}

TEST_F(WindowCommandsTest, MissingWindowsAreNamed) {
  shell.windows.clear();
  EXPECT_EQ(commands.show_main_window().error(), "missing window main");
  EXPECT_EQ(commands.hide_quick_launcher().error(), "missing window quick-launcher");
  EXPECT_EQ(commands.toggle_quick_launcher().error(), "missing window quick-launcher");
  EXPECT_EQ(commands.save_window_bounds().error(), "missing window main");
  // There is no bounds file here either, which alone would be a success, so the missing window
  // takes precedence.
  EXPECT_EQ(commands.restore_window_bounds().error(), "missing window main");
  EXPECT_EQ(commands.save_window_background("#000000").error(), "missing window main");
}

TEST_F(WindowCommandsTest, TrayStatusGoesToTheEntryAndTheTooltip) {
  ASSERT_TRUE(commands.update_tray_status({2, 3, 0}).ok());
  EXPECT_EQ(tray.status, "Orv Desktop — 2/3 онлайн · 0 непрочитанных");
  EXPECT_EQ(tray.tooltip, tray.status);
  // Without a tray the update still succeeds and the old tooltip stays as it was.
  tray.present = false;
  ASSERT_TRUE(commands.update_tray_status({9, 9, 9}).ok());
  EXPECT_EQ(tray.tooltip, "Orv Desktop — 2/3 онлайн · 0 непрочитанных");
  EXPECT_FALSE(commands.tray_exists());
  // A null tray is allowed. The folder function fails here, and its error text must reach the
  // caller unchanged.
  WindowCommands noTray(shell, nullptr, [] { return Result<std::filesystem::path>(fail("unknown path")); });
  EXPECT_TRUE(noTray.update_tray_status({1, 1, 1}).ok());
  EXPECT_EQ(noTray.save_window_bounds().error(), "unknown path");
}

TEST(WindowBounds, MonitorEdgesAreExclusiveAndSaturate) {
  // The second monitor's right edge would be 2147483000 + 4000000000 = 6147483000, beyond a signed
  // 32-bit value. It is held at 2147483647, and as edges are exclusive, 2147483646 is the last x
  // inside.
  const std::vector<MonitorRect> screens{{0, 0, 1920, 1080}, {2147483000, 0, 4000000000u, 100}};
  EXPECT_TRUE(monitor_contains_point(screens, 0, 0));
  EXPECT_TRUE(monitor_contains_point(screens, 1919, 1079));
  EXPECT_FALSE(monitor_contains_point(screens, 1920, 0));
  EXPECT_FALSE(monitor_contains_point(screens, 0, 1080));
  EXPECT_FALSE(monitor_contains_point(screens, -1, 0));
  EXPECT_TRUE(monitor_contains_point(screens, 2147483646, 50));
  EXPECT_FALSE(monitor_contains_point(screens, 2147483647, 50));  // the right edge is held at the largest value
  EXPECT_FALSE(monitor_contains_point({}, 0, 0));
}

TEST(WindowBounds, FormatsAndParsesBack) {
  // Holds the extremes of both number types. The subtraction gives the smallest int without
  // writing 2147483648, a literal that does not fit in an int.
  const WindowBounds b{-2147483647 - 1, 2147483647, 4294967295u, 0};
  EXPECT_EQ(format_window_bounds({120, 80, 1280, 820}), "[120,80,1280,820]");
  EXPECT_EQ(parse_window_bounds(format_window_bounds(b)).value(), b);
  EXPECT_EQ(parse_window_bounds("\t[1,\n2,3,4]\r\n").value(), (WindowBounds{1, 2, 3, 4}));
  EXPECT_EQ(parse_window_bounds("[1,2,-3,4]").error(), "invalid value: integer `-3`, expected u32");
  EXPECT_EQ(parse_window_bounds("[1,2,3]").error(), "invalid length 3, expected a tuple of size 4");
  // A whole number written with a decimal point is still refused.
  EXPECT_EQ(parse_window_bounds("[1,2,3,4.0]").error(), "invalid type: floating point `4.0`, expected u32");
}

}  // namespace
}  // namespace orv
