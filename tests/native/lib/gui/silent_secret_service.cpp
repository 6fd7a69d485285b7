/*
 * Opens a private session-bus connection, requests a bus name on it and then installs a filter
 * that counts and discards incoming method calls. If no address or connection can be had, the
 * object stays without a name and its destructor does nothing.
 */
#include "silent_secret_service.h"

#include "bus_name.h"

namespace orv::testing {

// The filter owns the message it is handed: returning it passes it on, while returning null means
// it was consumed here, hence the unref.
GDBusMessage* SilentSecretService::swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  ++static_cast<SilentSecretService*>(self)->calls_;
  g_object_unref(message);
  return nullptr;  // dropped: no reply ever goes out
}

SilentSecretService::SilentSecretService() {
  // A connection of its own, so no other part of the test shares the filter.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!bus_) return;
  owned_ = request_bus_name(bus_, "org.freedesktop.secrets");
  filter_ = g_dbus_connection_add_filter(bus_, swallow, this, nullptr);
}

SilentSecretService::~SilentSecretService() {
  if (!bus_) return;
  g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

}  // namespace orv::testing
