#pragma once
// Owning a well-known name on a bus connection for the GUI tests' stand-in services.
#include <gio/gio.h>

namespace orv::testing {

// Asks the bus for `name` without queueing; true when this connection became its primary owner.
inline bool request_bus_name(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;
}

}  // namespace orv::testing
