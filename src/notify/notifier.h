#pragma once
// desktop_notify: a desktop notification with a title, a body and, optionally, the id of the
// approval request it is about (carried as the extra data entry "approvalId").
#include <optional>
#include <string>

#include "common/result.h"

namespace orv::notify {

struct Notification {
  std::string title;
  std::string body;
  std::optional<std::string> approvalId;
};

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Hands the notification to the notification service; fails with the service's text when it
  // refuses. The service shows it in the background: a later display failure is not reported.
  Result<void> show(const Notification& notification);

 protected:
  virtual Result<void> show_impl(const Notification& notification) = 0;
};

Result<void> desktop_notify(Notifier& notifier, const std::string& title, const std::string& body,
                            const std::optional<std::string>& approvalId);

}  // namespace orv::notify
