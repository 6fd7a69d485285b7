/*
 * Lets a test run drive and observe the application through environment variables, in builds where
 * ORV_TEST_SWITCHES is set; otherwise the same functions are empty stubs. One switch opens the web
 * context to automation. Another turns on report lines on stdout, replacement update settings, and
 * per-window hooks that report mapping, unmapping and page messages and can inject a script. The
 * two switches are independent, and the functions that act on them return early when theirs is
 * off.
 */
#include "lib/shell/test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "updater/update_check.h"

namespace orv::shell {

#if ORV_TEST_SWITCHES

bool test_hooks_enabled() {
  // Read once and kept for the life of the process. Only presence counts, so ORV_TEST_HOOKS=0
  // turns the hooks on as well.
  static const bool enabled = std::getenv("ORV_TEST_HOOKS") != nullptr;
  return enabled;
}

bool test_automation_enabled() {
  static const bool enabled = std::getenv("ORV_TEST_AUTOMATION") != nullptr;
  return enabled;
}

void allow_test_automation(WebKitWebContext* web, std::function<WebKitWebView*()> mainView) {
  if (!test_automation_enabled()) return;
  webkit_web_context_set_automation_allowed(web, TRUE);
  // Owned by the automation-started connection below, which deletes it when it goes; the handler
  // on each session only borrows it.
  auto* view = new std::function<WebKitWebView*()>(std::move(mainView));
  g_signal_connect_data(
      web, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "orv-desktop");
        webkit_application_info_set_version(info, 1, 0, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // `mainView` is called at each request, not at setup, so it may be passed in before the
        // view exists. Automation is handed the application's own view rather than a new one.
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                           return (*static_cast<std::function<WebKitWebView*()>*>(d))();
                         }),
                         data);
      }),
      view, [](gpointer data, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(data); },
      static_cast<GConnectFlags>(0));
}

void test_report(std::string_view line) {
  if (!test_hooks_enabled()) return;
  // A string_view need not end in a null byte, so the length is passed as the precision.
  std::fprintf(stdout, "orv-test: %.*s\n", static_cast<int>(line.size()), line.data());
  // Piped stdout is usually block-buffered; the flush lets a waiting reader see each line at once.
  std::fflush(stdout);
}

void apply_test_update_switches(updater::UpdateSource& source) {
  if (!test_hooks_enabled()) return;
  // Pairs each variable with the address of the field it replaces. With only
  // ORV_TEST_UPDATE_CA_FILE set, `caFile` changes and the other two fields keep their values.
  const std::pair<const char*, std::string*> switches[] = {{"ORV_TEST_UPDATE_ENDPOINT", &source.endpoint},
                                                           {"ORV_TEST_UPDATE_PUBKEY", &source.publicKey},
                                                           {"ORV_TEST_UPDATE_CA_FILE", &source.caFile}};
  for (const auto& [name, field] : switches)
    if (const char* value = std::getenv(name)) *field = value;
}

namespace {

// Builds a line such as "mapped main 800x600 Title", which test_report prefixes with "orv-test: ".
// A window without a title leaves the end blank.
void report_window(GtkWidget* widget, const char* what, const std::string& label) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // There is no GdkWindow until the widget is realized; the size from GTK then stands.
  if (GdkWindow* window = gtk_widget_get_window(widget)) {  // the size the window really has
    width = gdk_window_get_width(window);
    height = gdk_window_get_height(window);
  }
  const char* title = gtk_window_get_title(GTK_WINDOW(widget));
  test_report(std::string(what) + " " + label + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
              (title ? title : ""));
}

}  // namespace

// Call once per window: a second call would replace the "orv-test-label" data and free the string
// that the first call's handlers still use.
void install_test_hooks(WebKitUserContentManager* content, const std::string& label, GtkWidget* window) {
  if (!test_hooks_enabled()) return;
  auto* owned = new std::string(label);
  // The window owns the label, and the handlers on both `window` and `content` borrow it, so
  // `content` must deliver no message after the window is finalized.
  g_object_set_data_full(G_OBJECT(window), "orv-test-label", owned,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     report_window(w, "mapped", *static_cast<std::string*>(data));
                     // FALSE lets the event go on to GTK's other handlers.
                     return FALSE;
                   }),
                   owned);
  g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     report_window(w, "unmapped", *static_cast<std::string*>(data));
                     return FALSE;
                   }),
                   owned);
  // Gives the page window.webkit.messageHandlers.orvtest, whose posted values arrive in the
  // handler below.
  webkit_user_content_manager_register_script_message_handler(content, "orvtest");
  g_signal_connect(content, "script-message-received::orvtest",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
                     // A value with no JSON form gives null here and is reported as "undefined";
                     // g_free accepts that null.
                     test_report("page " + *static_cast<std::string*>(data) + " " + (json ? json : "undefined"));
                     g_free(json);
                   }),
                   owned);
  if (const char* path = std::getenv("ORV_TEST_SCRIPT")) {
    // Read now, so later edits to the file do not reach this window. A file that cannot be opened
    // yields an empty script.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Runs before the page's own scripts, in the top frame only; the two null lists put no limit
    // on the page's address.
    WebKitUserScript* script = webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

#else  // A shipped build: no switch is read, nothing is reported, nothing is injected.

// These signatures must stay in step with the branch above, so that callers compile unchanged in
// either build.
bool test_hooks_enabled() { return false; }
bool test_automation_enabled() { return false; }
void allow_test_automation(WebKitWebContext*, std::function<WebKitWebView*()>) {}
void test_report(std::string_view) {}
void apply_test_update_switches(updater::UpdateSource&) {}
void install_test_hooks(WebKitUserContentManager*, const std::string&, GtkWidget*) {}

#endif

}  // namespace orv::shell
