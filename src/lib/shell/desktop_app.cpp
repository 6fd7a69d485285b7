#include "lib/shell/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_bridge/host_audio_backend.h"
#include "fs_stream/gtk_save_dialog.h"
#include "fs_stream/page_bytes.h"
#include "keyring_store/secret_service_watch.h"
#include "keyring_store/system_vault.h"
#include "lib/app_paths.h"
#include "lib/command_bindings.h"
#include "lib/command_router.h"
#include "lib/host_handlers.h"
#include "lib/local_origin.h"
#include "lib/page_event_names.h"
#include "lib/shell/alt_space.h"
#include "lib/shell/gl_devices.h"
#include "lib/shell/gobject_ref.h"
#include "lib/shell/host_services.h"
#include "lib/shell/host_windows.h"
#include "lib/shell/main_thread.h"
#include "lib/shell/test_hooks.h"
#include "lib/shell/tray_indicator.h"
#include "lib/shell/web_context.h"
#include "lib/window_commands.h"
#include "lib/worker_pool.h"
#include "updater/update_check.h"

namespace orv::shell {
namespace {

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The largest window icon handed to the window manager (every window carries its pixels).
constexpr int kWindowIconPx = 256;

// The application icon becomes the default icon of every window (task bars, window switchers),
// scaled down to at most kWindowIconPx; an icon that does not decode leaves the windows without
// one, silently.
void set_default_window_icon(const std::optional<std::vector<std::uint8_t>>& png) {
  if (!png) return;
  GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader.get(), png->data(), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      const int width = gdk_pixbuf_get_width(icon);
      const int height = gdk_pixbuf_get_height(icon);
      if (width > kWindowIconPx || height > kWindowIconPx) {
        const double scale = static_cast<double>(kWindowIconPx) / std::max(width, height);
        GObjectRef<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(icon, std::max(1, static_cast<int>(width * scale)),
                                                             std::max(1, static_cast<int>(height * scale)),
                                                             GDK_INTERP_BILINEAR));
        if (scaled) gtk_window_set_default_icon(scaled.get());
      } else {
        gtk_window_set_default_icon(icon);
      }
    }
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

// This run's key of the page's file bytes: 32 bytes from the system's random source, as hex. Empty
// (no file bytes served) if the source fails.
std::string new_file_bytes_key() {
  unsigned char random[32];
  for (std::size_t filled = 0; filled < sizeof random;) {
    const ssize_t n = ::getrandom(random + filled, sizeof random - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char byte : random) key.append({kHex[byte >> 4], kHex[byte & 15]});
  return key;
}

// The update check's source: the configured endpoint, key and version, or the test switches'.
updater::UpdateSource update_source(const context::AppContext& app) {
  const context::UpdaterSettings& settings = app.config.plugins.updater;
  updater::UpdateSource source;
  if (!settings.endpoints.empty()) source.endpoint = settings.endpoints.front();
  source.publicKey = settings.pubkey;
  source.currentVersion = app.config.version;
  apply_test_update_switches(source);
  return source;
}

class DesktopApp {
 public:
  DesktopApp(const context::AppContext& app, GtkApplication* gtk) : app_(app), gtk_(gtk) {
    if (auto data = app_data_folder(app.config.identifier)) dataFolder_ = data.value();
    if (auto config = app_config_folder(app.config.identifier)) configFolder_ = config.value();
  }

  // The first command line of this process: windows, then the set-up step. A window that cannot be
  // made fails the start; the caller ends the application.
  Result<void> start(const std::vector<std::string>& args) {
    set_default_window_icon(app_.defaultWindowIconPng);
    const std::string bytesKey = new_file_bytes_key();
    auto pageBytes = bytesKey.empty()
                         ? nullptr
                         : std::make_shared<const fs_stream::PageBytes>(bytesKey, std::string(kLocalOrigin),
                                                                        page_file_commands(dataFolder_, readGrants_));
    web_ = create_web_context(app_, dataFolder_, pageBytes);
    allow_test_automation(web_, [this] { return windows_->web_view(kMainLabel); });
    windows_ = std::make_unique<HostWindows>(
        web_,
        [this](std::string_view label, std::string_view origin, std::string_view name, CommandPayload payload,
               ReplySink reply) { router_->route(label, origin, name, std::move(payload), std::move(reply)); },
        bytesKey, std::move(pageBytes));
    commands_ = std::make_unique<WindowCommands>(*windows_, nullptr, [this]() -> Result<std::filesystem::path> {
      if (dataFolder_.empty()) return fail("unknown path");
      return dataFolder_;
    });
    HostServices host;
    host.app = windows_->emitter();
    host.windows = commands_.get();
    host.dataFolder = dataFolder_;
    host.configFolder = configFolder_;
    host.audio = make_host_audio_backend();  // one for the life of the process
    host.updates = std::make_shared<updater::UpdateChecker>(update_source(app_));
    host.readGrants = readGrants_;
    host.saveDialog = &saveDialog_;
    bodies_ = std::make_shared<CommandBodies>(bind_command_bodies(host));
    router_ = std::make_unique<CommandRouter>(
        CommandDispatcher(bodies_, [this](std::function<void()> task) { workers_.submit(std::move(task)); }),
        [this](std::string_view key, std::string_view label, bool local) {
          return app_.access.admit(key, label, local ? context::PageOrigin::Local : context::PageOrigin::Remote);
        },
        [this](std::string_view key, std::string_view label, const CommandPayload& payload, const ReplySink& reply) {
          return run_host_service(key, windows_->gtk_window(label), payload, reply, *readGrants_);
        });
    handlers_ = std::make_unique<HostHandlers>(
        *commands_, *windows_,
        [this](std::string_view label, std::string_view event, std::string payload) {
          return windows_->emit(label, event, std::move(payload));
        },
        [this] { g_application_quit(G_APPLICATION(gtk_)); }, app_.config.plugins.deepLink.schemes);
    windows_->set_event_handler(
        [this](std::string_view label, WindowEvent event) { handlers_->on_window_event(label, event); });
    // The main window opens in its page's last background colour, before the page has drawn.
    const RgbColour opening = commands_->kept_window_background();
    for (const context::WindowSpec& spec : app_.config.windows) {
      const auto background = spec.label == kMainLabel ? std::optional(opening) : std::nullopt;
      if (auto created = windows_->create(spec, background); !created) return fail(created.error());
      gtk_application_add_window(gtk_, windows_->gtk_window(spec.label));
    }
    setup_app(args);
    return {};
  }

  // A later start of the program handed over its arguments.
  void on_second_instance(const std::vector<std::string>& args) { handlers_->on_second_instance(args); }

 private:
  void setup_app(const std::vector<std::string>& args) {
    // 1. Tray.
    auto tray = IndicatorTray::create(app_.defaultWindowIconPng,
                                      dataFolder_.empty() ? std::filesystem::path() : dataFolder_ / "icons",
                                      [this](std::string_view id) { handlers_->on_tray_menu_event(id); });
    if (tray) {
      tray_ = std::move(tray.value());
      commands_->set_tray(tray_.get());
    } else {
      print_line("Tray unavailable: " + tray.error());
    }
    // 2. Saved bounds; a failure keeps the defined placement.
    (void)commands_->restore_window_bounds();
    // 3. Alt+Space.
    auto shortcut = AltSpaceShortcut::grab([this](bool pressed) { handlers_->on_quick_shortcut(pressed); });
    if (shortcut) shortcut_ = std::move(shortcut.value());
    else print_line("Global shortcut unavailable (" + shortcut.error() + "); use --toggle");
    // 4-6. Links arrive later through second starts; the one given at start, then "--toggle".
    handlers_->on_start(args);
    follow_keyring();
    std::fflush(stderr);
  }

  // The main page hears where the vault's key lies whenever that changes, and a keyring that comes
  // up, is unlocked or gains its default collection takes the key at once, without a prompt. A
  // settle waits its turn on a worker (the store may take its time-out to answer); signals that come
  // while one waits are answered by it.
  void follow_keyring() {
    if (configFolder_.empty()) return;
    keyring::CredentialVault& vault = keyring::system_credential_vault();
    vault.on_key_place([page = windows_->emitter()](bool onDisk) {
      (void)page->emit_to_window(kMainLabel, kVaultKeyEvent, onDisk ? "true" : "false");
    });
    keyringWatch_ = keyring::SecretServiceWatch::start([this, &vault] {
      if (keyringSettleQueued_->exchange(true)) return;
      workers_.submit([&vault, queued = keyringSettleQueued_, folder = configFolder_] {
        queued->store(false);
        (void)vault.vault_store_changed(folder);
      });
    });
  }

  const context::AppContext& app_;
  GtkApplication* gtk_;
  std::filesystem::path dataFolder_, configFolder_;
  WebKitWebContext* web_ = nullptr;
  // What the page may read outside the data folder; the process's DesktopApp outlives its dialogs.
  std::shared_ptr<fs_stream::ReadGrants> readGrants_ = std::make_shared<fs_stream::ReadGrants>();
  // The save dialog belongs to the window the person works in: the application's active one while
  // it shows (the quick launcher hides when it loses focus), else the main window.
  fs_stream::GtkSaveDialog saveDialog_{[this] {
    GtkWindow* active = gtk_application_get_active_window(gtk_);
    return active && gtk_widget_get_visible(GTK_WIDGET(active)) ? active : windows_->gtk_window(kMainLabel);
  }};
  WorkerPool workers_;
  std::unique_ptr<HostWindows> windows_;
  std::unique_ptr<WindowCommands> commands_;
  std::shared_ptr<CommandBodies> bodies_;
  std::unique_ptr<CommandRouter> router_;
  std::unique_ptr<IndicatorTray> tray_;
  std::unique_ptr<AltSpaceShortcut> shortcut_;
  std::unique_ptr<HostHandlers> handlers_;
  std::unique_ptr<keyring::SecretServiceWatch> keyringWatch_;
  std::shared_ptr<std::atomic<bool>> keyringSettleQueued_ = std::make_shared<std::atomic<bool>>(false);
};

std::vector<std::string> arguments_of(GApplicationCommandLine* line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// The exit status of a process whose windows could not be set up.
constexpr int kSetupFailedStatus = 101;

struct Launch {
  const context::AppContext* app;
  std::unique_ptr<DesktopApp> desktop;
  // Set when the first start failed; the process ends with it instead of the main loop's status.
  std::optional<int> failedStatus;
};

int on_command_line(GApplication* gapp, GApplicationCommandLine* line, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  const std::vector<std::string> args = arguments_of(line);
  if (!launch->desktop) {
    // The first command line is this process's own.
    launch->desktop = std::make_unique<DesktopApp>(*launch->app, GTK_APPLICATION(gapp));
    g_application_hold(gapp);
    if (auto started = launch->desktop->start(args); !started) {
      print_line("Failed to setup app: " + started.error());
      launch->failedStatus = kSetupFailedStatus;
      g_application_quit(gapp);
      return kSetupFailedStatus;
    }
  } else {
    launch->desktop->on_second_instance(args);
  }
  return 0;
}

// How long a quitting process outlives its windows. The page engine keeps the page's storage
// changes in a transaction it commits half a second after the first of them, in its network
// process, which ends with this process: a run that ended at once lost what the page wrote in its
// last half second (an agent paired just before the quit, a theme just chosen).
constexpr guint kStorageSettleMs = 1000;

// Ends a run the way a person sees it end at once: the windows go and the application's name is
// given up (a start meanwhile becomes the new instance), then the process waits until what the
// page wrote last is committed. An application no longer registered (its run, quit by a signal,
// has unregistered it) has given its name up already and has no bus to ask.
void let_page_storage_settle(GtkApplication* gtk) {
  for (GList* each = gtk_application_get_windows(gtk); each != nullptr; each = each->next)
    gtk_widget_hide(GTK_WIDGET(each->data));
  GDBusConnection* bus = g_application_get_is_registered(G_APPLICATION(gtk))
                             ? g_application_get_dbus_connection(G_APPLICATION(gtk))
                             : nullptr;
  if (bus != nullptr) {
    const char* name = g_application_get_application_id(G_APPLICATION(gtk));
    if (GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr))
      g_variant_unref(answer);
  }
  GMainLoop* settle = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      kStorageSettleMs,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      settle);
  g_main_loop_run(settle);
  g_main_loop_unref(settle);
}

// Whether an instance of the application already owns its name on the session bus.
bool instance_running(const std::string& identifier, GApplicationFlags flags) {
  if (flags & G_APPLICATION_NON_UNIQUE) return false;
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!answer) return false;
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  return owned;
}

}  // namespace

int run_desktop(const context::AppContext& app, int argc, char** argv) {
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  if (GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)); !bus) {
    print_line("Orv Desktop: no session bus (" + std::string(error ? error->message : "unknown error") +
               "); running without single-instance hand-over");
    g_clear_error(&error);
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }
  // A second start only hands its command line over and needs no display; the first one does. The
  // first one chooses the pages' painting before GTK starts threads that may read the environment.
  const bool handsOver = instance_running(app.config.identifier, flags);
  if (!handsOver) choose_web_painting();
  if (!handsOver && !gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    print_line("Orv Desktop: cannot open display " + std::string(display && *display ? display : "(DISPLAY unset)"));
    return 1;
  }
  GObjectRef<GtkApplication> gtk(gtk_application_new(app.config.identifier.c_str(), flags));
  Launch launch{&app, nullptr, std::nullopt};
  g_signal_connect(gtk.get(), "command-line", G_CALLBACK(on_command_line), &launch);
  if (!g_application_register(G_APPLICATION(gtk.get()), nullptr, &error)) {
    print_line("Orv Desktop: " + std::string(error ? error->message : "cannot register the application"));
    g_clear_error(&error);
    return 1;
  }
  // A session ending (SIGTERM) or Ctrl+C quits like the tray's exit, so the page's storage is
  // written before the process ends instead of dying with it.
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        [](gpointer application) -> gboolean {
          g_application_quit(G_APPLICATION(application));
          return G_SOURCE_CONTINUE;
        },
        gtk.get());
  }
  const int status = g_application_run(G_APPLICATION(gtk.get()), argc, argv);
  if (launch.desktop && !launch.failedStatus) let_page_storage_settle(gtk.get());
  // The process ends now; a worker still waiting on the main loop (an open save dialog) must not
  // hold the exit, so the application's parts are left to the process's end, which the process
  // entry reaches without running exit handlers under the workers.
  (void)launch.desktop.release();
  return launch.failedStatus.value_or(status);
}

}  // namespace orv::shell
