#pragma once
// Hooks for the GUI tests and the start-up benchmark. They exist only in a test build (the CMake
// option ORV_TEST_SWITCHES, which scripts/build.sh turns on for the test tiers); in a shipped build
// every function here does nothing and no ORV_TEST_* variable is read. In a test build they are
// active only when the environment variable ORV_TEST_HOOKS is set. They print "orv-test: ..." lines on standard
// output: windows mapped and unmapped, pages that listen, and messages that a test script posts
// on the "orvtest" handler. ORV_TEST_SCRIPT names a script file injected into both pages.
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace orv::updater {
struct UpdateSource;
}

namespace orv::shell {

bool test_hooks_enabled();
// ORV_TEST_AUTOMATION set: WebDriver may drive the pages (WebKitWebDriver --target, with
// WEBKIT_INSPECTOR_SERVER set for the process). Never set by the product.
bool test_automation_enabled();
// Lets WebDriver sessions start on `web`; a session's new browsing context is the main page.
void allow_test_automation(WebKitWebContext* web, std::function<WebKitWebView*()> mainView);
void test_report(std::string_view line);
// With the hooks enabled, ORV_TEST_UPDATE_ENDPOINT, ORV_TEST_UPDATE_PUBKEY (base64 of a minisign
// public-key file) and ORV_TEST_UPDATE_CA_FILE (PEM) replace the update check's endpoint, key and
// trusted certificates, each when set.
void apply_test_update_switches(updater::UpdateSource& source);
// Adds the test handler and script to a window's content manager (when the hooks are enabled).
void install_test_hooks(WebKitUserContentManager* content, const std::string& label, GtkWidget* window);

}  // namespace orv::shell
