/*
 * Shows a notification through libnotify, initialising the library when needed and turning its
 * GError into a failure text.
 */
#include "notify/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace orv::notify {

Result<void> LibnotifyNotifier::show_impl(const Notification& notification) {
  if (!notify_is_initted() && !notify_init("Orv Desktop")) return fail("notification service unavailable");
  NotifyNotification* shown = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  if (notification.approvalId) {
    // The hint takes over the floating GVariant, so no unref follows.
    notify_notification_set_hint(shown, "approvalId", g_variant_new_string(notification.approvalId->c_str()));
  }
  GError* error = nullptr;
  const gboolean ok = notify_notification_show(shown, &error);
  g_object_unref(shown);
  if (!ok) {
    // The message is copied before g_error_free releases it.
    std::string text = error ? error->message : "notification service unavailable";
    if (error) g_error_free(error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace orv::notify
