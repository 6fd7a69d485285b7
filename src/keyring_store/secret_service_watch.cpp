#include "keyring_store/secret_service_watch.h"

#include <gio/gio.h>

namespace orv::keyring {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

}  // namespace

// The name's watch, and the subscription to the signals of the daemon that owns the name now
// (subscribed by its unique name, so a signal of a daemon that has let the name go is not taken).
// GLib holds a reference of its own for each, given back once it calls neither any more.
struct SecretServiceWatch::State {
  GDBusConnection* bus = nullptr;
  std::function<void()> changed;
  guint nameWatch = 0;
  guint signals = 0;

  ~State() { g_object_unref(bus); }

  static gpointer hold(const std::shared_ptr<State>& state) { return new std::shared_ptr<State>(state); }
  static State& held(gpointer data) { return **static_cast<std::shared_ptr<State>*>(data); }
  static void let_go(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

  void stop_signals() {
    if (signals) g_dbus_connection_signal_unsubscribe(bus, signals);
    signals = 0;
  }

  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    State& self = held(data);
    self.stop_signals();
    self.signals = g_dbus_connection_signal_subscribe(
        self.bus, owner, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
          held(data).changed();
        },
        hold(*static_cast<std::shared_ptr<State>*>(data)), let_go);
    self.changed();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) { held(data).stop_signals(); }
};

std::unique_ptr<SecretServiceWatch> SecretServiceWatch::start(std::function<void()> changed) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  auto state = std::make_shared<State>();
  state->bus = bus;
  state->changed = std::move(changed);
  state->nameWatch =
      g_bus_watch_name_on_connection(bus, kSecretServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE, State::on_appeared,
                                     State::on_vanished, State::hold(state), State::let_go);
  return std::unique_ptr<SecretServiceWatch>(new SecretServiceWatch(std::move(state)));
}

SecretServiceWatch::SecretServiceWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

SecretServiceWatch::~SecretServiceWatch() {
  g_bus_unwatch_name(state_->nameWatch);
  state_->stop_signals();
}

}  // namespace orv::keyring
