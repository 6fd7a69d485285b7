/*
 * Repairs title, body and approval id to valid UTF-8 in a copy and passes that to the concrete
 * notifier's show_impl; desktop_notify only packs its arguments for the same path.
 */
#include "notify/notifier.h"

#include "common/utf8.h"

namespace orv::notify {

Result<void> Notifier::show(const Notification& notification) {
  // The notification service takes UTF-8 only.
  Notification shown{utf8_lossy(notification.title), utf8_lossy(notification.body), notification.approvalId};
  if (shown.approvalId) shown.approvalId = utf8_lossy(*shown.approvalId);
  return show_impl(shown);
}

Result<void> desktop_notify(Notifier& notifier, const std::string& title, const std::string& body,
                            const std::optional<std::string>& approvalId) {
  return notifier.show(Notification{title, body, approvalId});
}

}  // namespace orv::notify
