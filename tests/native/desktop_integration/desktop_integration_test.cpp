// The program as installed into a prefix (ORV_INSTALL_PREFIX, see install_prefix.sh): its desktop
// entry, icons and metainfo refer to each other and to the installed executable, the desktop's own
// tools name it the orv:// handler, and opening links through a launcher reaches its page.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include "app_process.h"

// After the test framework: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDesktopId = "com.tavimor.desktop.desktop";
constexpr const char* kIconName = "com.tavimor.desktop";

std::filesystem::path prefix() {
  const char* path = std::getenv("ORV_INSTALL_PREFIX");
  if (!path) throw std::runtime_error("ORV_INSTALL_PREFIX is not set");
  return path;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Width and height from a PNG file's header, or none for anything that is not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& path) {
  const std::string bytes = read_text(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return std::nullopt;
  const auto be32 = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return std::make_pair(be32(16), be32(20));
}

// The first word of an Exec line: the program a launcher runs.
std::string exec_program(const std::string& exec) { return exec.substr(0, exec.find(' ')); }

class Temporary {
 public:
  Temporary() {
    path_ = std::filesystem::temp_directory_path() / ("orv-desktop-integration-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Temporary() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The environment of a desktop session that sees the prefix: its data folders before the system's,
// the user's folders in `home`, and no desktop detected (the launchers' generic paths).
std::map<std::string, std::string> session_environment(const std::filesystem::path& home) {
  return {{"XDG_DATA_DIRS", (prefix() / "share").string() + ":/usr/local/share:/usr/share"},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CONFIG_DIRS", (home / "etc-xdg").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CURRENT_DESKTOP", ""},
          {"DESKTOP_SESSION", ""},
          {"LC_ALL", "C.UTF-8"},
          {"PATH", (prefix() / "bin").string() + ":/usr/bin:/bin"}};
}

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program (found on PATH) to its end with `env` added, capturing its output.
Output run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char** envp = g_get_environ();
  for (const auto& [key, value] : env) envp = g_environ_setenv(envp, key.c_str(), value.c_str(), TRUE);
  Output result;
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, &out, &err, &wait,
                   &error)) {
    result.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : (WIFEXITED(wait) ? WEXITSTATUS(wait) : -1);
    result.out = out ? out : "";
    result.err = err ? err : "";
  } else {
    result.err = error ? error->message : "spawn failed";
    g_clear_error(&error);
  }
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return result;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(InstalledTree, TheEntryNamesTheInstalledProgramAndItsIconAtEverySize) {
  const std::filesystem::path share = prefix() / "share";
  GKeyFile* entry = g_key_file_new();
  GError* error = nullptr;
  ASSERT_TRUE(g_key_file_load_from_file(entry, (share / "applications" / kDesktopId).c_str(), G_KEY_FILE_NONE, &error))
      << (error ? error->message : "");
  const auto value = [entry](const char* group, const char* key) {
    gchar* text = g_key_file_get_string(entry, group, key, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };
  // Every program the entry starts is the installed executable.
  for (const auto& [group, key] : std::vector<std::pair<const char*, const char*>>{
           {"Desktop Entry", "Exec"}, {"Desktop Entry", "TryExec"}, {"Desktop Action quick-launcher", "Exec"}}) {
    const std::filesystem::path program = prefix() / "bin" / exec_program(value(group, key));
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << group << " " << key << ": " << program;
  }
  // One link per start: a launcher hands each link to a start of its own, which the running
  // instance receives.
  EXPECT_EQ(value("Desktop Entry", "Exec"), "orv-desktop %u");
  gsize count = 0;
  gchar** types = g_key_file_get_string_list(entry, "Desktop Entry", "MimeType", &count, nullptr);
  std::set<std::string> mimeTypes(types, types + count);
  g_strfreev(types);
  EXPECT_TRUE(mimeTypes.contains("x-scheme-handler/orv"));
  EXPECT_EQ(value("Desktop Entry", "Icon"), kIconName);
  g_key_file_free(entry);

  // The icon at every size of the theme, each image as large as its folder says.
  std::set<std::uint32_t> sizes;
  for (const auto& folder : std::filesystem::directory_iterator(share / "icons" / "hicolor")) {
    const std::string name = folder.path().filename().string();
    if (name == "scalable") {
      EXPECT_NE(read_text(folder.path() / "apps" / (std::string(kIconName) + ".svg")).find("<svg"), std::string::npos);
      continue;
    }
    const auto size = png_size(folder.path() / "apps" / (std::string(kIconName) + ".png"));
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(name, std::to_string(size->first) + "x" + std::to_string(size->second));
    sizes.insert(size->first);
  }
  EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 24, 32, 48, 64, 128, 256, 512}));
  EXPECT_TRUE(std::filesystem::exists(share / "icons" / "hicolor" / "scalable"));

  // The metainfo launches the installed entry and carries its identifier.
  const std::string metainfo = read_text(share / "metainfo" / "com.tavimor.desktop.metainfo.xml");
  EXPECT_NE(metainfo.find("<id>com.tavimor.desktop</id>"), std::string::npos);
  EXPECT_NE(metainfo.find(std::string("<launchable type=\"desktop-id\">") + kDesktopId + "</launchable>"),
            std::string::npos);
}

TEST(SchemeHandler, XdgMimeNamesOurEntryAndAChosenDefaultWinsOverAnotherHandler) {
  Temporary home;
  const auto env = session_environment(home.path());
  const auto handler = [&env] {
    return first_line(run({"xdg-mime", "query", "default", "x-scheme-handler/orv"}, env).out);
  };
  EXPECT_EQ(handler(), kDesktopId);

  // Another program registered for the scheme in the user's own folder comes first...
  const std::filesystem::path userApps = home.path() / "data" / "applications";
  std::filesystem::create_directories(userApps);
  std::ofstream(userApps / "other-orv-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\nMimeType=x-scheme-handler/orv;\n";
  ASSERT_EQ(run({"update-desktop-database", userApps.string()}, env).status, 0);
  EXPECT_EQ(handler(), "other-orv-handler.desktop");

  // ...until the user makes ours the default, as the README says; the launchers agree.
  const Output chosen = run({"xdg-mime", "default", kDesktopId, "x-scheme-handler/orv"}, env);
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(handler(), kDesktopId);
  const Output gio = run({"gio", "mime", "x-scheme-handler/orv"}, env);
  EXPECT_NE(first_line(gio.out).find(kDesktopId), std::string::npos) << gio.out << gio.err;
}

// The process that owns the application's name on the session bus, or none.
std::optional<pid_t> instance_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* answer =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "com.tavimor.desktop"),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!answer) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(answer, "(u)", &pid);
  g_variant_unref(answer);
  return static_cast<pid_t>(pid);
}

// Reports the host's events to the test's output, and signals that the page listens.
constexpr const char* kProbeScript = R"js(
(function () {
  const report = (m) => window.webkit.messageHandlers.orvtest.postMessage(m);
  window.addEventListener("orv-host-event", (e) => report({event: e.detail.event, payload: e.detail.payload}));
  document.addEventListener("DOMContentLoaded", async () => {
    if (location.search.includes("quick-launcher")) return;
    await window.webkit.messageHandlers.orv.postMessage({cmd: "__orv_listen", args: {}});
  });
})();
)js";

// Width and height of the first image in the _NET_WM_ICON of the toplevel window titled `title`.
std::optional<std::pair<long, long>> window_icon_size(const char* title) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return std::nullopt;
  std::optional<std::pair<long, long>> size;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count && !size; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name && std::string(name) == title) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          items == 2) {
        const long* values = reinterpret_cast<const long*>(data);
        size = std::make_pair(values[0], values[1]);
      }
      if (data) XFree(data);
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  XCloseDisplay(x);
  return size;
}

int count_lines_with(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

TEST(SchemeHandler, OpeningALinkStartsTheInstalledProgramAndLaterLinksReachTheRunningOne) {
  Temporary home;
  std::ofstream(home.path() / "probe.js") << kProbeScript;
  auto env = session_environment(home.path());
  env.insert({{"ORV_TEST_HOOKS", "1"},
              {"ORV_TEST_SCRIPT", (home.path() / "probe.js").string()},
              {"NO_AT_BRIDGE", "1"},
              {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}});
  const std::string first = "orv://pair?t=ABCDEFGH&name=a%20b";

  // gio starts the program through the desktop entry; the program keeps gio's output, so its test
  // lines arrive here.
  AppProcess opened("/usr/bin/gio", {"open", first}, env);
  // The instance is no child of ours: it is ended through its pid on the bus, whatever the outcome.
  struct EndInstance {
    ~EndInstance() {
      if (const auto pid = instance_pid()) kill(*pid, SIGTERM);
    }
  } endInstance;
  ASSERT_TRUE(opened.wait_for("listening main", 60s)) << opened.errors();
  const auto pid = instance_pid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe"), prefix() / "bin" / "orv-desktop");
  EXPECT_TRUE(opened.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"" + first + "\""}));
  // Its window carries the application icon for task bars and window switchers.
  EXPECT_EQ(window_icon_size("Orv Desktop"), std::make_pair(256L, 256L));

  // Each later link starts a second process that hands it to the running instance and exits:
  // through gio again, and through xdg-open.
  const std::vector<std::pair<std::string, std::string>> later = {{"/usr/bin/gio", "orv://connect?t=2"},
                                                                  {"/usr/bin/xdg-open", "orv://pair?t=THIRD"}};
  for (const auto& [launcher, link] : later) {
    std::vector<std::string> args = {link};
    if (launcher.ends_with("/gio")) args.insert(args.begin(), "open");
    AppProcess handing(launcher, args, env);
    EXPECT_EQ(handing.wait_exit(30s), 0) << launcher << ": " << handing.errors();
    EXPECT_TRUE(opened.wait_for_all({"page main", "\"event\":\"orv://deep-link\"", "\"payload\":\"" + link + "\""}))
        << launcher;
  }
  opened.drain(500ms);
  EXPECT_EQ(count_lines_with(opened.lines(), "\"payload\":\"" + first + "\""), 1);
  for (const auto& [launcher, link] : later)
    EXPECT_EQ(count_lines_with(opened.lines(), "\"payload\":\"" + link + "\""), 1) << launcher;
  EXPECT_EQ(instance_pid(), pid);  // still the one instance
}

}  // namespace
}  // namespace orv::testing
