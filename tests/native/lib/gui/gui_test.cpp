// The real executable under its own X display and session bus (tests/with-session.sh).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app_process.h"
#include "fake_tray_host.h"
#include "webdriver_client.h"

// After the test framework: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

// The page-side probe: calls commands over the real bridge and reports through the test handler.
constexpr const char* kProbeScript = R"js(
(function () {
  const report = (m) => window.webkit.messageHandlers.orvtest.postMessage(m);
  const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
  window.addEventListener("orv-host-event", (e) => report({event: e.detail.event, payload: e.detail.payload}));
  window.addEventListener("resize", () => report({size: innerWidth + "x" + innerHeight}));
  document.addEventListener("DOMContentLoaded", async () => {
    if (location.search.includes("quick-launcher")) return;
    report({size: innerWidth + "x" + innerHeight});
    report({status: await call("update_tray_status", {summary: {onlineCount: 2, totalCount: 3, unreadCount: 0}})});
    try { await call("audio_sto", {}); } catch (e) { report({rejected: e.message, isError: e instanceof Error}); }
    try { await call("update_tray_status", {summary: [1, 2]}); } catch (e) { report({rejected: e.message}); }
    report({listen: await call("__orv_listen", {})});
  });
})();
)js";

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("orv-gui-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "probe.js") << kProbeScript;
    env = {{"XDG_DATA_HOME", (folder / "data").string()},
           {"XDG_CONFIG_HOME", (folder / "config").string()},
           {"XDG_CACHE_HOME", (folder / "cache").string()},
           {"ORV_TEST_HOOKS", "1"},
           {"ORV_TEST_SCRIPT", (folder / "probe.js").string()},
           {"NO_AT_BRIDGE", "1"},
           {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  std::map<std::string, std::string> env;
};

TEST_F(GuiTest, MainWindowMapsWithItsTitleAndSizeAndTheLauncherStaysHidden) {
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("mapped main")) << app.errors();
  EXPECT_EQ(app.lines().front(), "mapped main 1280x820 Orv Desktop");
  ASSERT_TRUE(app.wait_for("listening main"));
  app.drain(300ms);
  for (const std::string& line : app.lines()) EXPECT_EQ(line.find("mapped quick-launcher"), std::string::npos) << line;
  // No tray host on the private bus: reported once, start-up goes on.
  EXPECT_NE(app.errors().find("Tray unavailable: "), std::string::npos) << app.errors();
}

TEST_F(GuiTest, ThePageCallsCommandsOverTheBridgeAndReceivesTheStartLinkOnce) {
  AppProcess app({"orv://pair?t=ABCDEFGH&name=a b"}, env);
  ASSERT_TRUE(app.wait_for("page main {\"status\":null}")) << app.errors();
  const auto unknown = app.wait_for_all({"page main", "\"rejected\":\"Command audio_sto not found\"", "\"isError\":true"});
  ASSERT_TRUE(unknown) << app.errors();
  ASSERT_TRUE(app.wait_for(
      "page main {\"rejected\":\"invalid args `summary` for command `update_tray_status`: invalid length 2, expected "
      "struct TrayAgentSummary with 3 elements\"}"));
  // The start link waited for the page to listen and arrives after the signal, exactly once.
  ASSERT_TRUE(app.wait_for("listening main"));
  ASSERT_TRUE(app.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"orv://pair?t=ABCDEFGH&name=a%20b\""}));
  app.drain(500ms);
  int links = 0;
  for (const std::string& line : app.lines()) links += line.find("orv://deep-link") != std::string::npos;
  EXPECT_EQ(links, 1);
}

TEST_F(GuiTest, ASecondStartHandsOverAndExitsZero) {
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  std::string errors;
  EXPECT_EQ(run_to_end({"--toggle"}, env, 20s, &errors), 0) << errors;
  ASSERT_TRUE(app.wait_for("mapped quick-launcher 680x220 Orv Quick Launcher"));
  EXPECT_EQ(run_to_end({"--toggle"}, env, 20s), 0);
  ASSERT_TRUE(app.wait_for("unmapped quick-launcher"));
  // A link as the only argument reaches the running page.
  EXPECT_EQ(run_to_end({"orv://connect?t=1"}, env, 20s), 0);
  ASSERT_TRUE(app.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"orv://connect?t=1\""}));
  // Links the host does not deliver.
  EXPECT_EQ(run_to_end({"orv://desk-login?c=1"}, env, 20s), 0);
  EXPECT_EQ(run_to_end({"orv://PAIR?t=1"}, env, 20s), 0);
  app.drain(500ms);
  int links = 0;
  for (const std::string& line : app.lines()) links += line.find("orv://deep-link") != std::string::npos;
  EXPECT_EQ(links, 1);
}

// Presses and releases Alt+Space as the keyboard would.
void press_alt_space(Display* x) {
  const KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
  const KeyCode space = XKeysymToKeycode(x, XK_space);
  XTestFakeKeyEvent(x, alt, True, CurrentTime);
  XTestFakeKeyEvent(x, space, True, CurrentTime);
  XTestFakeKeyEvent(x, space, False, CurrentTime);
  XTestFakeKeyEvent(x, alt, False, CurrentTime);
  XFlush(x);
}

TEST_F(GuiTest, AltSpaceTogglesTheLauncher) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  press_alt_space(x);
  ASSERT_TRUE(app.wait_for("mapped quick-launcher")) << app.errors();
  press_alt_space(x);
  ASSERT_TRUE(app.wait_for("unmapped quick-launcher"));
  XCloseDisplay(x);
}

TEST_F(GuiTest, AltSpaceHeldByAnotherProgramIsReportedAndStartUpGoesOn) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XGrabKey(x, XKeysymToKeycode(x, XK_space), Mod1Mask, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  AppProcess app({"--toggle"}, env);
  ASSERT_TRUE(app.wait_for("mapped quick-launcher")) << app.errors();
  EXPECT_NE(app.errors().find("Global shortcut unavailable ("), std::string::npos) << app.errors();
  EXPECT_NE(app.errors().find("); use --toggle\n"), std::string::npos) << app.errors();
  XCloseDisplay(x);
}

// Asks the toplevel window titled `title` to close, as a window manager's close button does.
bool request_close(Display* x, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return false;
  bool sent = false;
  for (unsigned i = 0; i < count && !sent; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name && std::string(name) == title) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      sent = XSendEvent(x, children[i], False, NoEventMask, &event) != 0;
      XFlush(x);
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return sent;
}

TEST_F(GuiTest, WithATrayHostTheStatusLineFollowsThePageAndClosingHidesTheMainWindow) {
  FakeTrayHost host;
  ASSERT_TRUE(host.owns_name());
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("page main {\"status\":null}")) << app.errors();
  EXPECT_EQ(app.errors().find("Tray unavailable"), std::string::npos) << app.errors();
  std::optional<std::string> title;
  for (int i = 0; i < 100 && title != "Orv Desktop — 2/3 онлайн · 0 непрочитанных"; ++i) {
    title = host.item_title();
    app.drain(100ms);
  }
  EXPECT_EQ(title, "Orv Desktop — 2/3 онлайн · 0 непрочитанных");
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(request_close(x, "Orv Desktop"));
  ASSERT_TRUE(app.wait_for("unmapped main")) << app.errors();
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "com.tavimor.desktop" / "bounds.json"));
  EXPECT_FALSE(app.wait_exit(300ms));  // still running
  XCloseDisplay(x);
}

TEST_F(GuiTest, TrayMenuEntriesActAndExitEndsWithZero) {
  FakeTrayHost host;
  ASSERT_TRUE(host.owns_name());
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  bool clicked = false;
  for (int i = 0; i < 50 && !clicked; ++i) {
    clicked = host.click("Быстрый запрос (Option/Alt+Space)");
    if (!clicked) app.drain(100ms);
  }
  ASSERT_TRUE(clicked);
  ASSERT_TRUE(app.wait_for("mapped quick-launcher"));
  ASSERT_TRUE(host.click("Живой голос"));
  ASSERT_TRUE(app.wait_for_all({"page main", "\"event\":\"orv://live-voice\"", "\"payload\":null"}));
  ASSERT_TRUE(host.click("Выход"));
  EXPECT_EQ(app.wait_exit(20s), 0);
}

TEST_F(GuiTest, WithoutATrayClosingKeepsTheMainWindowReachable) {
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(request_close(x, "Orv Desktop"));
  app.drain(1s);
  for (const std::string& line : app.lines()) EXPECT_EQ(line.find("unmapped main"), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "com.tavimor.desktop" / "bounds.json"));
  XCloseDisplay(x);
}

TEST_F(GuiTest, ToggleAtStartShowsTheLauncher) {
  AppProcess app({"--toggle"}, env);
  ASSERT_TRUE(app.wait_for("mapped quick-launcher 680x220 Orv Quick Launcher")) << app.errors();
}

TEST_F(GuiTest, SavedBoundsAreRestoredAndRewritten) {
  std::filesystem::create_directories(folder / "data" / "com.tavimor.desktop");
  std::ofstream(folder / "data" / "com.tavimor.desktop" / "bounds.json") << "[40,30,900,600]";
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("page main {\"size\":\"900x600\"}")) << app.errors();
  std::ifstream in(folder / "data" / "com.tavimor.desktop" / "bounds.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.substr(text.find(',', text.find(',') + 1)), ",900,600]");
}

TEST_F(GuiTest, WithoutASessionBusItWarnsOnceAndRunsUnshared) {
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder / "no-bus").string();
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  EXPECT_NE(app.errors().find("no session bus"), std::string::npos) << app.errors();
}

TEST_F(GuiTest, WebDriverDrivesThePageBehindTheTestSwitch) {
  const int inspector = free_port();
  const int driverPort = free_port();
  env["ORV_TEST_AUTOMATION"] = "1";
  env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  AppProcess driver("/usr/bin/WebKitWebDriver",
                    {"--port=" + std::to_string(driverPort), "--target=127.0.0.1:" + std::to_string(inspector)}, {});
  std::string session;
  for (int i = 0; i < 50 && session.find("sessionId") == std::string::npos; ++i) {
    app.drain(100ms);
    session = webdriver(driverPort, "POST", "/session", R"({"capabilities":{}})");
  }
  const auto idAt = session.find("\"sessionId\":\"");
  ASSERT_NE(idAt, std::string::npos) << session;
  const std::string id = session.substr(idAt + 13, session.find('"', idAt + 13) - idAt - 13);
  const std::string answer = webdriver(
      driverPort, "POST", "/session/" + id + "/execute/sync",
      R"js({"script":"return window.webkit.messageHandlers.orv.postMessage({cmd: \"update_tray_status\", args: {summary: []}}).catch((e) => e.message)","args":[]})js");
  EXPECT_NE(answer.find("invalid length 0, expected struct TrayAgentSummary with 3 elements"), std::string::npos) << answer;
  webdriver(driverPort, "DELETE", "/session/" + id);
}

TEST(GuiEntry, SelfTestRunsWithoutADisplay) {
  std::string errors;
  const int code = run_to_end({"--self-test"}, {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                              60s, &errors);
  EXPECT_TRUE(code == 0 || code == 1) << errors;
  EXPECT_EQ(errors.find("Orv Desktop: "), std::string::npos) << errors;
}

TEST(GuiEntry, NoDisplayEndsWithOne) {
  std::string errors;
  EXPECT_EQ(run_to_end({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 30s, &errors), 1);
  EXPECT_NE(errors.find("Orv Desktop: "), std::string::npos) << errors;
}

}  // namespace
}  // namespace orv::testing
