/*
 * Checks how a desktop notification travels from desktop_notify to a Notifier, called directly and
 * through the command dispatcher with JSON arguments. A recording subclass takes the place of the
 * desktop service: show_impl either stores what reaches it or fails with a preset text. The tests
 * then compare the stored fields, and the error text that comes back to the caller.
 */
#include "notify/notifier.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/host_dispatch.h"

namespace orv::notify {
namespace {

class RecordingNotifier final : public Notifier {
 public:
  std::vector<Notification> shown;
  std::string refusal;

 protected:
  Result<void> show_impl(const Notification& notification) override {
    // An empty refusal means accept. Any other text fails the call before the push, so shown holds
    // accepted notifications only.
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

TEST(DesktopNotify, ThroughTheDispatcherANullApprovalIdIsNone) {
  RecordingNotifier notifier;
  HostServices services;
  services.notifier = &notifier;
  const orv::testing::HostDispatch host(services);
  EXPECT_EQ(host.call("desktop_notify", R"({"title":"t","body":"b","approvalId":null})").text, "null");
  EXPECT_EQ(host.call("desktop_notify", R"({"title":"t","body":"b","approvalId":"ap-9"})").text, "null");
  EXPECT_EQ(host.call("desktop_notify", R"({"title":"t","body":"b","approvalId":5})").text,
            "invalid args `approvalId` for command `desktop_notify`: invalid type: integer `5`, expected a string");
  // Two entries after three calls: the integer 5 was turned away as a bad argument, so that call
  // never reached the notifier.
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[0].approvalId, std::nullopt);
  EXPECT_EQ(notifier.shown[1].approvalId, "ap-9");
  notifier.refusal = "no server";
  // approvalId is left out altogether here, and the reply still carries the notifier's own text,
  // so a missing key is accepted like null.
  const CommandReply refused = host.call("desktop_notify", R"({"title":"t","body":"b"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "no server");
}

}  // namespace
}  // namespace orv::notify
