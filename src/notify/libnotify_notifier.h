#pragma once
// Notifications through libnotify (the desktop's org.freedesktop.Notifications service).
#include "notify/notifier.h"

namespace orv::notify {

class LibnotifyNotifier final : public Notifier {
 protected:
  Result<void> show_impl(const Notification& notification) override;
};

}  // namespace orv::notify
