#include "notify/notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::notify {
namespace {

class RecordingNotifier final : public Notifier {
 public:
  std::vector<Notification> shown;
  std::string refusal;

 protected:
  Result<void> show_impl(const Notification& notification) override {
    if (!refusal.empty()) return fail(refusal);
    shown.push_back(notification);
    return {};
  }
};

TEST(DesktopNotify, CarriesTheApprovalIdOnlyWhenGiven) {
  RecordingNotifier notifier;
  ASSERT_TRUE(desktop_notify(notifier, "Одобрение", "Агент ждёт", std::string("ap-1")).ok());
  ASSERT_TRUE(desktop_notify(notifier, "t", "b", std::nullopt).ok());
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[0].title, "Одобрение");
  EXPECT_EQ(notifier.shown[0].body, "Агент ждёт");
  EXPECT_EQ(notifier.shown[0].approvalId, "ap-1");
  EXPECT_EQ(notifier.shown[1].approvalId, std::nullopt);
}

TEST(DesktopNotify, ARefusalCarriesTheServicesText) {
  RecordingNotifier notifier;
  notifier.refusal = "The name org.freedesktop.Notifications was not provided by any .service files";
  EXPECT_EQ(desktop_notify(notifier, "t", "b", std::nullopt).error(), notifier.refusal);
}

}  // namespace
}  // namespace orv::notify
