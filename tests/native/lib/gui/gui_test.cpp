// The real executable under its own X display and session bus (tests/with-session.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "app_process.h"
#include "fake_tray_host.h"
#include "silent_secret_service.h"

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

// A TCP port that was free a moment ago.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The text as a JSON string literal.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += {'\\', c};
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// A WebDriver session on the running program (WebKitWebDriver --target), driven through curl.
class WebDriver {
 public:
  WebDriver(int inspectorPort, const std::filesystem::path& folder)
      : port_(free_port()),
        body_(folder / "webdriver-body.json"),
        process_("/usr/bin/WebKitWebDriver",
                 {"--port=" + std::to_string(port_), "--target=127.0.0.1:" + std::to_string(inspectorPort)}, {}) {}
  ~WebDriver() {
    if (!id_.empty()) request("DELETE", "/session/" + id_);
  }

  // Opens the session; false when none opened within a few seconds.
  bool start(AppProcess& app) {
    std::string session;
    for (int i = 0; i < 50 && session.find("sessionId") == std::string::npos; ++i) {
      app.drain(100ms);
      session = request("POST", "/session", R"({"capabilities":{}})");
    }
    const auto at = session.find("\"sessionId\":\"");
    if (at == std::string::npos) return false;
    id_ = session.substr(at + 13, session.find('"', at + 13) - at - 13);
    return true;
  }
  // Runs a script in the current frame; `async` scripts end by calling their last argument.
  std::string execute(const std::string& script, bool async = false) {
    return request("POST", "/session/" + id_ + (async ? "/execute/async" : "/execute/sync"),
                   "{\"script\":" + json_string(script) + ",\"args\":[]}");
  }
  // Switches to the child frame at `index` of the top page, or back to the top page.
  std::string frame(std::optional<int> index) {
    request("POST", "/session/" + id_ + "/frame", R"({"id":null})");
    if (!index) return {};
    return request("POST", "/session/" + id_ + "/frame", "{\"id\":" + std::to_string(*index) + "}");
  }

 private:
  std::string request(const std::string& method, const std::string& path, const std::string& body = "") {
    std::string command = "curl -s -m 30 -X " + method + " http://127.0.0.1:" + std::to_string(port_) + path;
    if (!body.empty()) {
      std::ofstream(body_) << body;
      command += " -H 'Content-Type: application/json' --data-binary @" + body_.string();
    }
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }

  int port_;
  std::filesystem::path body_;
  AppProcess process_;
  std::string id_;
};

// The program with WebDriver allowed (the test switch) and a session on its main page.
struct DrivenApp {
  DrivenApp(std::map<std::string, std::string> env, const std::filesystem::path& folder)
      : inspector(free_port()), app({}, with_automation(std::move(env), inspector)), driver(inspector, folder) {}
  // Once the page listens, opens the session.
  bool ready() { return app.wait_for("listening main") && driver.start(app); }

  static std::map<std::string, std::string> with_automation(std::map<std::string, std::string> env, int inspector) {
    env["ORV_TEST_AUTOMATION"] = "1";
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    return env;
  }

  int inspector;
  AppProcess app;
  WebDriver driver;
};

TEST_F(GuiTest, WebDriverDrivesThePageBehindTheTestSwitch) {
  DrivenApp driven(env, folder);
  ASSERT_TRUE(driven.ready()) << driven.app.errors();
  WebDriver& driver = driven.driver;
  const std::string answer = driver.execute(
      R"js(return window.webkit.messageHandlers.orv.postMessage({cmd: "update_tray_status", args: {summary: []}}).catch((e) => e.message))js");
  EXPECT_NE(answer.find("invalid length 0, expected struct TrayAgentSummary with 3 elements"), std::string::npos) << answer;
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

TEST_F(GuiTest, OnlyTheTopFrameOfOurPageReachesCommandsAndEvents) {
  DrivenApp driven(env, folder);
  ASSERT_TRUE(driven.ready()) << driven.app.errors();
  AppProcess& app = driven.app;
  WebDriver& driver = driven.driver;
  // An inline script in each frame would report itself; the page's policy keeps it from running.
  const std::string frames = driver.execute(R"js(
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
  ASSERT_NE(frames.find("\"value\":4"), std::string::npos) << frames;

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
    const std::string answer = driver.execute(kFrameAttempts, true);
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
  ASSERT_TRUE(app.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"orv://connect?t=frames\""}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].frame);
    driver.frame(i);
    const std::string counts = driver.execute("return [window.hostEvents, window.bridgeReplies].join(' ')");
    EXPECT_NE(counts.find("\"value\":\"0 0\""), std::string::npos) << counts;
  }
  // The top page still calls as before, and no inline frame script ran.
  driver.frame(std::nullopt);
  const std::string top = driver.execute(
      R"js(return window.webkit.messageHandlers.orv.postMessage({cmd: "update_tray_status", args: {summary: []}}).catch((e) => e.message + " / " + window.inlineRuns))js");
  EXPECT_NE(top.find("invalid length 0, expected struct TrayAgentSummary with 3 elements / 0"), std::string::npos) << top;
}

TEST_F(GuiTest, ASilentSecretServiceNeverHoldsTheWindows) {
  SilentSecretService secrets;
  ASSERT_TRUE(secrets.owns_name());
  DrivenApp driven(env, folder);
  ASSERT_TRUE(driven.ready()) << driven.app.errors();
  AppProcess& app = driven.app;
  WebDriver& driver = driven.driver;

  // While the keyring write waits for the service, a tray update and a launcher toggle answer.
  const std::string first = driver.execute(R"js(
    const done = arguments[arguments.length - 1];
    const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
    const order = [];
    const started = performance.now();
    const keyring = call("keyring_set", {service: "orv", key: "k", value: "v"})
        .then((value) => order.push("keyring " + value + (performance.now() - started >= 2000 ? " after the time-out" : " early")));
    call("update_tray_status", {summary: {onlineCount: 1, totalCount: 1, unreadCount: 0}}).then(() => order.push("tray"));
    call("toggle_quick_launcher", {}).then(() => order.push("toggle"));
    keyring.then(() => done(order.join("; ")), (e) => done("keyring failed: " + e.message));
  )js", true);
  EXPECT_NE(first.find("tray; toggle; keyring null after the time-out"), std::string::npos) << first;
  EXPECT_TRUE(app.wait_for("mapped quick-launcher")) << app.errors();
  const int asked = secrets.calls();
  EXPECT_GT(asked, 0);

  // After the time-out the store is left alone: the next calls answer from the vault file.
  const std::string next = driver.execute(R"js(
    const done = arguments[arguments.length - 1];
    const call = (cmd, args) => window.webkit.messageHandlers.orv.postMessage({cmd, args});
    const started = performance.now();
    call("keyring_get", {service: "orv", key: "k"})
        .then((value) => done(value + (performance.now() - started < 2000 ? " at once" : " late")), (e) => done(e.message));
  )js", true);
  EXPECT_NE(next.find("\"value\":\"v at once\""), std::string::npos) << next;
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
