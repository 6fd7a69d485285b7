// The real executable under its own X display and session bus (tests/with-session.sh).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "app_process.h"
#include "fake_tray_host.h"
#include "signing_key.h"
#include "silent_secret_service.h"
#include "tls_server.h"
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
  // A call at document start, before the bridge's own world may have started: it still settles.
  if (!location.search.includes("quick-launcher")) {
    call("update_tray_status", {summary: {onlineCount: 0, totalCount: 0, unreadCount: 0}})
      .then((value) => report({early: value}), (e) => report({earlyRejected: e.message}));
  }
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
    folder = std::filesystem::temp_directory_path() / ("orv-gui-" + std::to_string(getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
  void TearDown() override { EXPECT_EQ(remove_program_folder(folder), ""); }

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
  // The page's storage and cache are for this user only.
  for (const std::filesystem::path& private_folder :
       {folder / "data/com.tavimor.desktop", folder / "data/com.tavimor.desktop/webview",
        folder / "cache/com.tavimor.desktop/webview"}) {
    struct stat st {};
    ASSERT_EQ(::stat(private_folder.c_str(), &st), 0) << private_folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << private_folder;
  }
}

TEST_F(GuiTest, ThePageCallsCommandsOverTheBridgeAndReceivesTheStartLinkOnce) {
  AppProcess app({"orv://pair?t=ABCDEFGH&name=a b"}, env);
  ASSERT_TRUE(app.wait_for("page main {\"early\":null}")) << app.errors();
  ASSERT_TRUE(app.wait_for("page main {\"status\":null}")) << app.errors();
  const auto unknown =
      app.wait_for_all({"page main", "\"rejected\":\"Command audio_sto not found\"", "\"isError\":true"});
  ASSERT_TRUE(unknown) << app.errors();
  ASSERT_TRUE(app.wait_for(
      "page main {\"rejected\":\"invalid args `summary` for command `update_tray_status`: invalid length 2, expected "
      "struct TrayAgentSummary with 3 elements\"}"));
  // The start link waits for the page to listen (its own roots or the probe, whichever signals
  // first), then arrives after that signal, exactly once.
  const auto first_line = [&app](const std::vector<std::string>& parts) -> std::ptrdiff_t {
    const std::vector<std::string>& lines = app.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool all = true;
      for (const std::string& part : parts) all = all && lines[i].find(part) != std::string::npos;
      if (all) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  };
  const std::vector<std::string> link = {"page main", "\"event\":\"orv://deep-link\"",
                                         "\"payload\":\"orv://pair?t=ABCDEFGH&name=a%20b\""};
  for (int i = 0; i < 100 && first_line(link) < 0; ++i) app.drain(100ms);
  app.drain(500ms);
  const std::ptrdiff_t linkAt = first_line(link);
  const std::ptrdiff_t listenAt = first_line({"listening main"});
  ASSERT_GE(linkAt, 0) << app.errors();
  ASSERT_GE(listenAt, 0);
  EXPECT_LT(listenAt, linkAt);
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

// Presses and releases Alt+Space as the keyboard would; people let go of the two keys in either order.
void press_alt_space(Display* x, bool altReleasedFirst = false) {
  const KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
  const KeyCode space = XKeysymToKeycode(x, XK_space);
  XTestFakeKeyEvent(x, alt, True, CurrentTime);
  XTestFakeKeyEvent(x, space, True, CurrentTime);
  XTestFakeKeyEvent(x, altReleasedFirst ? alt : space, False, CurrentTime);
  XTestFakeKeyEvent(x, altReleasedFirst ? space : alt, False, CurrentTime);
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
  // Alt let go before Space still ends the press: the next press toggles again.
  press_alt_space(x, true);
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

// The page reports its own figures once it has drawn (no agents here: 0 of 0), some time after the
// document has loaded. The probe sends its figures only after the page's first report has gone out,
// so the last figures the host gets are the probe's and the title settles on them.
constexpr const char* kTrayProbeScript = R"js(
(function () {
  if (location.search.includes("quick-launcher")) return;
  const report = (m) => window.webkit.messageHandlers.orvtest.postMessage(m);
  const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
  let pageReported = false;
  document.addEventListener("orv-bridge-call", (event) => {
    const sent = JSON.parse(event.detail);
    if (pageReported || sent.cmd !== "update_tray_status") return;
    pageReported = true;
    report({page: sent.args.summary});
    // Not from inside this listener: a call made here would reach the host before the page's own,
    // when this listener runs ahead of the bridge's.
    setTimeout(() => {
      call("update_tray_status", {summary: {onlineCount: 2, totalCount: 3, unreadCount: 0}})
        .then((value) => report({status: value}), (e) => report({rejected: e.message}));
    });
  });
})();
)js";

TEST_F(GuiTest, WithATrayHostTheStatusLineFollowsThePageAndClosingHidesTheMainWindow) {
  std::ofstream(folder / "probe.js") << kTrayProbeScript;
  FakeTrayHost host;
  ASSERT_TRUE(host.owns_name());
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for_all({"page main {\"page\":", "\"onlineCount\":0", "\"totalCount\":0"})) << app.errors();
  ASSERT_TRUE(app.wait_for("page main {\"status\":null}")) << app.errors();
  EXPECT_EQ(app.errors().find("Tray unavailable"), std::string::npos) << app.errors();
  std::optional<std::string> title;
  for (int i = 0; i < 100 && title != "Orv Desktop — 2/3 онлайн · 0 непрочитанных"; ++i) {
    title = host.item_title();
    app.drain(100ms);
  }
  EXPECT_EQ(title, "Orv Desktop — 2/3 онлайн · 0 непрочитанных") << app.errors();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(request_close(x, "Orv Desktop"));
  ASSERT_TRUE(app.wait_for("unmapped main")) << app.errors();
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "com.tavimor.desktop" / "bounds.json"));
  EXPECT_FALSE(app.wait_exit(300ms));  // still running
  XCloseDisplay(x);
}

// The library gives up on an icon whose registration failed, as it does when it misses its own
// start; the program registers the icon itself a moment later.
TEST_F(GuiTest, AnIconTheTrayHostDoesNotListIsRegisteredAgain) {
  FakeTrayHost host(1);
  ASSERT_TRUE(host.owns_name());
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  std::optional<std::string> title;
  for (int i = 0; i < 200 && !title; ++i) {
    title = host.item_title();
    if (!title) app.drain(100ms);
  }
  EXPECT_TRUE(title.has_value()) << app.errors();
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
  ASSERT_TRUE(clicked) << app.errors();
  ASSERT_TRUE(app.wait_for("mapped quick-launcher"));
  ASSERT_TRUE(host.click("Живой голос"));
  ASSERT_TRUE(app.wait_for_all({"page main", "\"event\":\"orv://live-voice\"", "\"payload\":null"}));
  ASSERT_TRUE(host.click("Выход"));
  EXPECT_EQ(app.wait_exit(20s), 0);
}

// The page keeps keyring commands running on the host's workers when the session ends (SIGTERM
// quits as the tray's exit does; five hundred calls in flight keep the keyring's queue full): the
// process still ends with 0, since nothing of the process is torn down under a running command.
TEST_F(GuiTest, QuittingWhileCommandsRunEndsWithZero) {
  std::ofstream(folder / "probe.js") << R"js(
(function () {
  if (location.search.includes("quick-launcher")) return;
  const report = (m) => window.webkit.messageHandlers.orvtest.postMessage(m);
  const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
  let answered = 0;
  const keepBusy = async () => {
    for (;;) {
      await call("keyring_get", {service: "orv", key: "busy"}).catch(() => {});
      if (++answered === 1000) report({answered});
    }
  };
  document.addEventListener("DOMContentLoaded", () => { for (let i = 0; i < 500; ++i) keepBusy(); });
})();
)js";
  AppProcess app({}, env);
  ASSERT_TRUE(app.wait_for("page main {\"answered\":1000}")) << app.errors();
  ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait_exit(20s), 0) << app.errors();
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

// The program behind the test automation switch, its inspector on a free port.
struct DrivenApp {
  explicit DrivenApp(std::map<std::string, std::string> env) : inspector(free_port()) {
    env["ORV_TEST_AUTOMATION"] = "1";
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    app.emplace(std::vector<std::string>{}, env);
  }
  int inspector;
  std::optional<AppProcess> app;
};

TEST_F(GuiTest, WebDriverDrivesThePageBehindTheTestSwitch) {
  DrivenApp driven(env);
  ASSERT_TRUE(driven.app->wait_for("listening main")) << driven.app->errors();
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer();
  const nlohmann::json answer = page.execute(
      "return window.webkit.messageHandlers.orv.postMessage({cmd: \"update_tray_status\", args: {summary: []}})"
      ".catch((e) => e.message)");
  EXPECT_NE(answer.dump().find("invalid length 0, expected struct TrayAgentSummary with 3 elements"), std::string::npos)
      << answer.dump();
}

// The page's answer to a call without arguments: its value, or the rejection's text.
nlohmann::json call_from_page(WebDriverSession& page, const std::string& cmd) {
  return page.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.webkit.messageHandlers.orv.postMessage({cmd: \"" +
      cmd +
      "\", args: {}})"
      ".then(done, (e) => done(e.message));");
}

// Serves a manifest of version 1.3.0 signed with `key` and points the test switches at it.
void serve_update(TlsServer& server, SigningKey& key, std::map<std::string, std::string>& env) {
  const nlohmann::json manifest = {
      {"version", "1.3.0"},
      {"notes", "Calmer tray"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://orv.example/a.deb"}, {"signature", key.release_signature("1.3.0")}}}}}};
  server.answer("/desktop/latest.json", {.body = manifest.dump()});
  env["ORV_TEST_UPDATE_ENDPOINT"] = server.url("/desktop/latest.json");
  env["ORV_TEST_UPDATE_PUBKEY"] = key.public_key();
  env["ORV_TEST_UPDATE_CA_FILE"] = server.ca_file().string();
}

// The update check through the real bridge: admitted, run off the main loop and answered on it,
// against a local HTTPS server that the test switches point at.
TEST_F(GuiTest, TheUpdateCheckAnswersFromTheTestServerAndDownloadsAreRefused) {
  TlsServer server(folder);
  SigningKey key(folder, "update");
  ASSERT_TRUE(server.ok() && key.ok());
  serve_update(server, key, env);
  DrivenApp driven(env);
  ASSERT_TRUE(driven.app->wait_for("listening main")) << driven.app->errors();
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer();
  const nlohmann::json update = call_from_page(page, "plugin:updater|check");
  ASSERT_TRUE(update.is_object()) << update.dump();
  EXPECT_EQ(update.value("version", ""), "1.3.0") << update.dump();
  EXPECT_EQ(update.value("currentVersion", ""), "1.0.0") << update.dump();
  EXPECT_EQ(update.value("body", ""), "Calmer tray") << update.dump();
  EXPECT_EQ(call_from_page(page, "plugin:updater|download"), "Command plugin:updater|download not allowed by ACL");
}

// Without the test hooks the update switches are ignored: the check goes to the configured
// endpoint (unreachable here) and never to the test server.
TEST_F(GuiTest, TheUpdateSwitchesNeedTheTestHooks) {
  TlsServer server(folder);
  SigningKey key(folder, "update");
  ASSERT_TRUE(server.ok() && key.ok());
  serve_update(server, key, env);
  env.erase("ORV_TEST_HOOKS");
  env.erase("ORV_TEST_SCRIPT");
  DrivenApp driven(env);
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer() << driven.app->errors();
  // Without the hooks the program reports nothing, so the test waits for the page itself: a script
  // sent while the first page is still being replaced by ours is lost with it.
  nlohmann::json loaded;
  for (int i = 0; i < 200 && loaded != true; ++i) {
    loaded = page.execute("return location.protocol === \"orv-app:\" && document.readyState === \"complete\";");
    if (loaded != true) driven.app->drain(100ms);
  }
  ASSERT_EQ(loaded, true) << loaded.dump();
  const nlohmann::json answer = call_from_page(page, "plugin:updater|check");
  ASSERT_TRUE(answer.is_string()) << answer.dump();
  EXPECT_EQ(answer.get<std::string>().find("update manifest request failed"), 0u) << answer.dump();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GuiTest, ThePageLoadsTheServedPicturesAndFontFaces) {
  DrivenApp driven(env);
  ASSERT_TRUE(driven.app->wait_for("listening main")) << driven.app->errors();
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer();
  // The mascot decodes at its size, and the stylesheet's faces of Inter 600 and Literata 700 load.
  const nlohmann::json answer = page.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const image = new Image();
    image.onerror = () => done("no picture");
    image.onload = () => Promise.all([document.fonts.load("600 16px Inter"), document.fonts.load("700 16px Literata")])
      .then((faces) => done("picture " + image.naturalWidth + "x" + image.naturalHeight + " faces " + faces.map((list) => list.length).join(",")),
            (error) => done(String(error)));
    image.src = "/assets/mascot-cut.png";)js");
  EXPECT_NE(answer.dump().find("picture 614x813 faces 1,1"), std::string::npos) << answer.dump();
}

// Run inside a child frame: every way a frame could reach the host from its own window. A reached
// handler would answer the malformed tray call with the dispatcher's "invalid length 0" text.
constexpr const char* kFrameAttempts = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const out = [];
  window.hostEvents = 0;
  window.bridgeReplies = 0;
  window.addEventListener("orv-host-event", () => window.hostEvents++);
  document.addEventListener("orv-bridge-reply", () => window.bridgeReplies++);
  const handlers = window.webkit && window.webkit.messageHandlers;
  const own = handlers && handlers.orv;
  out.push("own handler " + (own ? "present" : "absent"));
  if (own) {
    try { out.push("own call " + await own.postMessage({cmd: "update_tray_status", args: {summary: []}})); }
    catch (e) { out.push("own call " + e.message); }
  }
  const call = JSON.stringify({id: 1, cmd: "update_tray_status", args: {summary: []}});
  document.dispatchEvent(new CustomEvent("orv-bridge-call", {detail: call}));
  for (const name of ["orv-bridge-call", "orv-bridge-reply"]) {
    try { parent.document.dispatchEvent(new CustomEvent(name, {detail: call})); out.push("parent document reached"); }
    catch (e) { out.push("parent document " + e.name); }
  }
  try { out.push("parent handler " + typeof parent.webkit); } catch (e) { out.push("parent handler " + e.name); }
  await new Promise((resolve) => setTimeout(resolve, 500));
  out.push("replies " + window.bridgeReplies);
  done(out.join("; "));
})();
)js";

// The page reads the screenshots the host took for it and files in the data folder, and nothing else
// the user could read: not the configuration folder's vault, not the system's files.
TEST_F(GuiTest, ThePageReadsItsScreenshotsButNoOtherFile) {
  std::filesystem::create_directories(folder / "config/com.tavimor.desktop");
  std::ofstream(folder / "config/com.tavimor.desktop/vault.key") << std::string(32, 'k');
  DrivenApp driven(env);
  ASSERT_TRUE(driven.app->wait_for("listening main")) << driven.app->errors();
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer();
  const std::string vaultKey = nlohmann::json((folder / "config/com.tavimor.desktop/vault.key").string()).dump();
  std::string script = R"js(
    const done = arguments[arguments.length - 1];
    const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
    const read = (path) => call("read_file_chunk", {path, offset: 0, length: 8}).then((c) => c.bytesRead, (e) => e.message);
    (async () => {
      const shot = await call("capture_screenshot", {mode: "full"});
      done({ok: shot.ok, shot: await read(shot.path), shotHash: await call("hash_file_sha256", {path: shot.path}).then((h) => h.sizeBytes === shot.sizeBytes),
            passwd: await read("/etc/passwd"), vaultKey: await read(VAULT_KEY), other: await read(shot.path + ".other")});
    })().catch((e) => done({thrown: String(e)}));
  )js";
  script.replace(script.find("VAULT_KEY"), 9, vaultKey);
  const nlohmann::json answer = page.execute_async(script);
  const std::string scope =
      "the page reads only files below the data folder, the host's screenshots and files the user picked";
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer.value("shot", nlohmann::json()), 8) << answer.dump();
  EXPECT_EQ(answer.value("shotHash", false), true) << answer.dump();
  EXPECT_EQ(answer.value("passwd", ""), scope) << answer.dump();
  EXPECT_EQ(answer.value("vaultKey", ""), scope) << answer.dump();
  EXPECT_EQ(answer.value("other", ""), scope) << answer.dump();
}

// The page's file bytes over the application's own scheme: written and read back raw by the top
// page with its key, refused for /etc/passwd and for writes outside the page's folders like the
// chunk commands, and out of reach for a sandboxed frame, with or without a key of its own making.
TEST_F(GuiTest, ThePageMovesRawFileBytesThroughItsSchemeAndExtensionAndNoFrameCan) {
  DrivenApp driven(env);
  ASSERT_TRUE(driven.app->wait_for("listening main")) << driven.app->errors();
  WebDriverSession page(*driven.app, driven.inspector);
  ASSERT_TRUE(page.ok()) << page.answer();
  const nlohmann::json top = page.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const key = window.webkit.messageHandlers.orv.fileBytesKey;
    const headers = {"Orv-Bytes-Key": key};
    const at = (query) => "/__host/file-bytes?" + query;
    const outcome = async (response) => response.status + " " + await response.text();
    (async () => {
      const bytes = new Uint8Array(300000).map((_, i) => (i * 7 + (i >> 9)) & 255);
      const put = await fetch(at("path=orv-agents%2Fgui%2Ff.bin&offset=0&truncate=true"), {method: "PUT", headers, body: bytes});
      const got = await fetch(at("path=orv-agents%2Fgui%2Ff.bin&offset=1&length=300000"), {headers});
      const back = new Uint8Array(await got.arrayBuffer());
      done({key: typeof key === "string" && key.length, put: await outcome(put),
            same: back.length === 299999 && back.every((b, i) => b === bytes[i + 1]),
            size: got.headers.get("Orv-Total-Size"), eof: got.headers.get("Orv-Eof"),
            passwd: await outcome(await fetch(at("path=%2Fetc%2Fpasswd&offset=0&length=8"), {headers})),
            bounds: await outcome(await fetch(at("path=bounds.json&offset=0&truncate=true"), {method: "PUT", headers, body: bytes})),
            keyless: await outcome(await fetch(at("path=orv-agents%2Fgui%2Ff.bin&offset=0&length=8")))});
    })().catch((e) => done({thrown: String(e)}));
  )js");
  const std::string scope =
      "the page reads only files below the data folder, the host's screenshots and files the user picked";
  const std::string writes = "the page writes only to files below orv-agents/ and orv-archive/ in the data folder";
  EXPECT_EQ(top.value("key", nlohmann::json()), 64) << top.dump();
  EXPECT_EQ(top.value("put", ""), "200 300000") << top.dump();
  EXPECT_EQ(top.value("same", false), true) << top.dump();
  EXPECT_EQ(top.value("size", ""), "300000") << top.dump();
  EXPECT_EQ(top.value("eof", ""), "true") << top.dump();
  EXPECT_EQ(top.value("passwd", ""), "400 " + scope) << top.dump();
  EXPECT_EQ(top.value("bounds", ""), "400 " + writes) << top.dump();
  EXPECT_EQ(top.value("keyless", ""), "403 file bytes are only for the application's own page") << top.dump();
  const std::filesystem::path data = folder / "data/com.tavimor.desktop";
  EXPECT_EQ(std::filesystem::file_size(data / "orv-agents/gui/f.bin"), 300000u);
  // The program keeps its window bounds there: still its own JSON, not the page's bytes.
  EXPECT_TRUE(!std::filesystem::exists(data / "bounds.json") ||
              nlohmann::json::accept(std::ifstream(data / "bounds.json")));

  // The same file through the page extension's reader: the same bytes, size and end, the same
  // refusals; the page can neither replace nor change the reader.
  const nlohmann::json extension = page.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const key = window.webkit.messageHandlers.orv.fileBytesKey;
    const reader = window.orvFileBytes;
    const refusal = (promise) => promise.then(() => "read", (e) => (e instanceof Error ? "" : "not an Error: ") + e.message);
    (async () => {
      const got = await reader.read(key, "orv-agents/gui/f.bin", 1, 300000);
      const empty = await reader.read(key, "orv-agents/gui/f.bin", 300000, 10);
      done({same: got.bytes instanceof Uint8Array && got.bytes.length === 299999 &&
                  got.bytes.every((b, i) => b === (((i + 1) * 7 + ((i + 1) >> 9)) & 255)),
            size: got.totalSize, eof: got.eof, empty: [empty.bytes.length, empty.totalSize, empty.eof],
            fixed: Object.isFrozen(reader) && !delete window.orvFileBytes && window.orvFileBytes === reader,
            passwd: await refusal(reader.read(key, "/etc/passwd", 0, 8)),
            climbing: await refusal(reader.read(key, "orv-agents/../../../../etc/passwd", 0, 8)),
            wrongKey: await refusal(reader.read("0".repeat(64), "orv-agents/gui/f.bin", 0, 8)),
            tooLong: await refusal(reader.read(key, "orv-agents/gui/f.bin", 0, 8388609)),
            negative: await refusal(reader.read(key, "orv-agents/gui/f.bin", -1, 8))});
    })().catch((e) => done({thrown: String(e)}));
  )js");
  EXPECT_EQ(extension.value("same", false), true) << extension.dump();
  EXPECT_EQ(extension.value("size", 0), 300000) << extension.dump();
  EXPECT_EQ(extension.value("eof", false), true) << extension.dump();
  EXPECT_EQ(extension.value("empty", nlohmann::json()), nlohmann::json::parse("[0, 300000, true]")) << extension.dump();
  EXPECT_EQ(extension.value("fixed", false), true) << extension.dump();
  EXPECT_EQ(extension.value("passwd", ""), scope) << extension.dump();
  EXPECT_EQ(extension.value("climbing", ""), "path leaves the data folder") << extension.dump();
  EXPECT_EQ(extension.value("wrongKey", ""), "file bytes are only for the application's own page") << extension.dump();
  EXPECT_EQ(extension.value("tooLong", ""), "chunk exceeds 8 MiB") << extension.dump();
  EXPECT_EQ(extension.value("negative", ""), "offset must be a non-negative integer") << extension.dump();

  // A sandboxed frame with scripts, as an agent's content might get: no key, no reader, and its
  // requests, keyless or with a made-up key, read nothing and write nothing.
  ASSERT_EQ(page.execute(R"js(
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("srcdoc", "<p>agent content</p>");
    document.body.appendChild(frame);
    return new Promise((resolve) => frame.addEventListener("load", () => resolve(window.frames.length - 1)));
  )js"),
            0);
  page.frame(0);
  const nlohmann::json framed = page.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const base = "orv-app://localhost/__host/file-bytes?";
    const attempt = (query, init) => fetch(base + query, init).then(
      async (response) => response.status + " " + (await response.text()).slice(0, 40), (e) => "failed " + e.name);
    (async () => {
      const own = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orv;
      const headers = {"Orv-Bytes-Key": "0".repeat(64)};
      done([
        "key " + (own && own.fileBytesKey !== undefined ? "present" : "absent"),
        "reader " + (window.orvFileBytes === undefined ? "absent" : "present"),
        "read " + await attempt("path=orv-agents%2Fgui%2Ff.bin&offset=0&length=8", {}),
        "keyed read " + await attempt("path=orv-agents%2Fgui%2Ff.bin&offset=0&length=8", {headers}),
        "write " + await attempt("path=orv-agents%2Fgui%2Fframe.bin&offset=0&truncate=true", {method: "POST", body: "x", mode: "no-cors"}),
        "keyed write " + await attempt("path=orv-agents%2Fgui%2Fframe.bin&offset=0&truncate=true", {method: "PUT", headers, body: "x"}),
      ].join("; "));
    })().catch((e) => done("thrown " + e));
  )js");
  page.frame(std::nullopt);
  const std::string attempts = framed.dump();
  EXPECT_NE(attempts.find("key absent"), std::string::npos) << attempts;
  EXPECT_NE(attempts.find("reader absent"), std::string::npos) << attempts;
  EXPECT_EQ(attempts.find("200 "), std::string::npos) << attempts;
  EXPECT_EQ(attempts.find("thrown"), std::string::npos) << attempts;
  EXPECT_FALSE(std::filesystem::exists(data / "orv-agents/gui/frame.bin")) << attempts;
}

TEST_F(GuiTest, OnlyTheTopFrameOfOurPageReachesCommandsAndEvents) {
  DrivenApp driven(env);
  AppProcess& app = *driven.app;
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  WebDriverSession driver(app, driven.inspector);
  ASSERT_TRUE(driver.ok()) << driver.answer();
  // An inline script in each frame would report itself; the page's policy keeps it from running.
  const nlohmann::json frames = driver.execute(R"js(
    const inline = "<script>parent.postMessage('inline script ran', '*')</script>";
    window.inlineRuns = 0;
    window.addEventListener("message", () => window.inlineRuns++);
    for (const attributes of [{}, {srcdoc: inline}, {srcdoc: inline, sandbox: "allow-scripts"},
                              {srcdoc: inline, sandbox: "allow-scripts allow-same-origin"}]) {
      const frame = document.createElement("iframe");
      for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
      document.body.appendChild(frame);
    }
    return new Promise((resolve) => setTimeout(() => resolve(window.frames.length), 1000));
  )js");
  ASSERT_EQ(frames, 4) << frames.dump();

  struct Case {
    const char* frame;
    const char* parentAccess;  // a null origin may not touch its parent; a same-origin frame may
  };
  const Case cases[] = {{"about:blank", "reached"},
                        {"srcdoc", "reached"},
                        {"sandboxed srcdoc with scripts", "SecurityError"},
                        {"sandboxed srcdoc with scripts and the same origin", "reached"}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].frame);
    driver.frame(i);
    const std::string answer = driver.execute_async(kFrameAttempts).dump();
    EXPECT_NE(answer.find("own handler absent"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("invalid length 0"), std::string::npos) << answer;
    EXPECT_NE(answer.find("replies 0"), std::string::npos) << answer;
    if (std::string_view(cases[i].parentAccess) == "SecurityError") {
      EXPECT_NE(answer.find("parent document SecurityError"), std::string::npos) << answer;
      EXPECT_NE(answer.find("parent handler SecurityError"), std::string::npos) << answer;
    }
  }

  // A host event reaches the top page and no frame.
  EXPECT_EQ(run_to_end({"orv://connect?t=frames"}, env, 20s), 0);
  ASSERT_TRUE(
      app.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"orv://connect?t=frames\""}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].frame);
    driver.frame(i);
    const nlohmann::json counts = driver.execute("return [window.hostEvents, window.bridgeReplies].join(' ')");
    EXPECT_EQ(counts, "0 0") << counts.dump();
  }
  // The top page still calls as before, and no inline frame script ran.
  driver.frame(std::nullopt);
  const std::string top =
      driver
          .execute(
              R"js(return window.webkit.messageHandlers.orv.postMessage({cmd: "update_tray_status", args: {summary: []}}).catch((e) => e.message + " / " + window.inlineRuns))js")
          .dump();
  EXPECT_NE(top.find("invalid length 0, expected struct TrayAgentSummary with 3 elements / 0"), std::string::npos)
      << top;
}

TEST_F(GuiTest, ASilentSecretServiceNeverHoldsTheWindows) {
  SilentSecretService secrets;
  ASSERT_TRUE(secrets.owns_name());
  DrivenApp driven(env);
  AppProcess& app = *driven.app;
  ASSERT_TRUE(app.wait_for("listening main")) << app.errors();
  WebDriverSession driver(app, driven.inspector);
  ASSERT_TRUE(driver.ok()) << driver.answer();

  // The page reads its stored agents at start, and that first keyring read waits for the
  // service. Meanwhile a keyring write queues behind it, and a tray update and a launcher toggle
  // answer at once.
  for (int i = 0; i < 40 && secrets.calls() == 0; ++i) app.drain(50ms);
  ASSERT_GT(secrets.calls(), 0) << "the page asked the keyring nothing at start";
  const std::string first = driver
                                .execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
    const order = [];
    const keyring = call("keyring_set", {service: "orv", key: "k", value: "v"}).then((value) => order.push("keyring " + value));
    call("update_tray_status", {summary: {onlineCount: 1, totalCount: 1, unreadCount: 0}}).then(() => order.push("tray"));
    call("toggle_quick_launcher", {}).then(() => order.push("toggle"));
    keyring.then(() => done(order.join("; ")), (e) => done("keyring failed: " + e.message));
  )js")
                                .dump();
  EXPECT_NE(first.find("tray; toggle; keyring null"), std::string::npos) << first;
  EXPECT_TRUE(app.wait_for("mapped quick-launcher")) << app.errors();
  const int asked = secrets.calls();
  EXPECT_GT(asked, 0);

  // After the time-out the store is left alone: the next calls answer from the vault file.
  const nlohmann::json next = driver.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
    const started = performance.now();
    call("keyring_get", {service: "orv", key: "k"})
        .then((value) => done(value + (performance.now() - started < 2000 ? " at once" : " late")), (e) => done(e.message));
  )js");
  EXPECT_EQ(next, "v at once") << next.dump();
  EXPECT_EQ(secrets.calls(), asked);
  EXPECT_TRUE(std::filesystem::exists(folder / "config" / "com.tavimor.desktop" / "vault.enc"));

  // The self-test reports as it does with no Secret Service at all.
  std::map<std::string, std::string> quiet = env;
  std::string silentReport, noServiceReport;
  EXPECT_EQ(run_to_end({"--self-test"}, env, 30s, nullptr, &silentReport), 0);
  quiet["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder / "no-bus").string();
  EXPECT_EQ(run_to_end({"--self-test"}, quiet, 30s, nullptr, &noServiceReport), 0);
  EXPECT_NE(silentReport.find("\"keyring\":\"ok\""), std::string::npos) << silentReport;
  EXPECT_EQ(silentReport, noServiceReport);
}

TEST(GuiEntry, SelfTestRunsWithoutADisplay) {
  std::string errors;
  const int code = run_to_end({"--self-test"},
                              {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}}, 60s, &errors);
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
