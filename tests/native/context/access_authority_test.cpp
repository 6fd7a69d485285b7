/*
 * Checks which command keys a page may call, given its window label and whether its origin is
 * local or remote. The authority comes from page_commands(); admit() answers yes or gives an error
 * text, and resolve_command_access() returns the grants behind such a decision.
 */
#include "context/permissions/access_authority.h"

#include <gtest/gtest.h>

namespace orv::context {
namespace {

// The published default sets less the update download and install, which nothing here offers, and
// the launcher window's dragging.
TEST(AccessAuthority, GrantsNinetySevenKeys) { EXPECT_EQ(AccessAuthority::page_commands().granted_key_count(), 97u); }

TEST(AccessAuthority, AdmitsByKeyWindowAndOrigin) {
  struct Case {
    const char* key;
    const char* window;
    PageOrigin origin;
    bool admitted;
  };
  // Groups of rows change one input at a time: plugin:event|listen passes from both known windows,
  // then fails for the label "other" and again for a Remote origin. A grant can also depend on the
  // window: start_dragging is admitted from quick-launcher but refused from main.
  const Case cases[] = {
      {"plugin:event|listen", "main", PageOrigin::Local, true},
      {"plugin:event|listen", "quick-launcher", PageOrigin::Local, true},
      {"plugin:updater|check", "main", PageOrigin::Local, true},
      {"plugin:dialog|open", "main", PageOrigin::Local, true},
      {"plugin:window|title", "main", PageOrigin::Local, true},
      {"plugin:event|listen", "other", PageOrigin::Local, false},
      {"plugin:event|listen", "main", PageOrigin::Remote, false},
      {"plugin:dialog|message", "main", PageOrigin::Local, false},
      {"plugin:window|set_title", "main", PageOrigin::Local, false},
      {"plugin:window|start_dragging", "quick-launcher", PageOrigin::Local, true},
      {"plugin:window|start_dragging", "main", PageOrigin::Local, false},
      {"plugin:window|start_dragging", "quick-launcher", PageOrigin::Remote, false},
      {"plugin:shell|open", "main", PageOrigin::Local, false},
      {"plugin:updater|check", "quick-launcher", PageOrigin::Local, true},
      {"plugin:updater|download", "main", PageOrigin::Local, false},
      {"plugin:updater|install", "main", PageOrigin::Local, false},
      {"plugin:updater|download_and_install", "main", PageOrigin::Local, false},
      {"read_file_chunk", "main", PageOrigin::Local, true},
      {"read_file_chunk", "quick-launcher", PageOrigin::Local, true},
      {"read_file_chunk", "main", PageOrigin::Remote, false},
  };
  const auto authority = AccessAuthority::page_commands();
  for (const auto& c : cases) {
    const auto result = authority.admit(c.key, c.window, c.origin);
    EXPECT_EQ(result.ok(), c.admitted) << c.key << " from " << c.window;
    if (!result.ok()) {
      // The text is the same whether the key, the window or the origin caused the refusal, so a
      // caller learns only which command was turned down.
      EXPECT_EQ(result.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(AccessAuthority, ResolvesTheMatchingGrant) {
  const auto grants =
      AccessAuthority::page_commands().resolve_command_access("plugin:path|join", "main", "main", PageOrigin::Local);
  ASSERT_TRUE(grants.has_value());
  // Stops the test unless there is exactly one grant, because front() on an empty vector is
  // undefined.
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ(grants->front().windows, (std::vector<std::string>{"main", "quick-launcher"}));
  // The grant lists window labels and no webviews, so a listed window has to be enough for a
  // match.
  EXPECT_TRUE(grants->front().webviews.empty());
}

}  // namespace
}  // namespace orv::context
