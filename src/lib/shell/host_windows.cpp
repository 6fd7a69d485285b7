#include "lib/shell/host_windows.h"

#include <gdk/gdkx.h>

#include <climits>

#include "lib/external_links.h"
#include "lib/local_origin.h"
#include "lib/page_event_names.h"
#include "lib/shell/command_bridge.h"
#include "lib/shell/main_thread.h"
#include "lib/shell/page_bytes_messages.h"
#include "lib/shell/test_hooks.h"
#include "lib/shell/web_context.h"
#include "lib/window_commands.h"

namespace orv::shell {

struct HostWindows::Window {
  HostWindows* owner = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::unique_ptr<CommandBridge> bridge;
  GtkCssProvider* background = nullptr;   // the window's own colour, once one was set
  RgbColour colour = kDefaultBackground;  // the last colour set, which the reload surface takes
  std::string url;                        // the page's address
  GtkWidget* surface = nullptr;           // the reload surface while it stands in for the view
  PageEnd lastEnd = PageEnd::Crashed;     // why the page last ended
  bool iconified = false;
  int x = INT_MIN, y = INT_MIN, width = -1, height = -1;  // last configure
};

namespace {

bool stays_in_view(std::string_view uri) {
  return is_local_page(std::string(uri).c_str()) || uri.starts_with("about:") || uri.starts_with("blob:") ||
         uri.starts_with("data:");
}

// The microphone alone: no camera, no screen.
bool is_microphone_request(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  return webkit_user_media_permission_is_for_audio_device(media) &&
         !webkit_user_media_permission_is_for_video_device(media) &&
         !webkit_user_media_permission_is_for_display_device(media);
}

// WebKit withholds clipboard reads (navigator.clipboard.readText) and the microphone until the
// embedder allows them. Our own page reads the clipboard only when the user presses its paste
// button, and opens the microphone only for a call the user started, when the call's audio runs in
// the page because the host's engine could not start. Every other request, and any other page, is
// left to the default answer (refused).
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && !is_microphone_request(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_local_page(uri)) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

// The page never gets a second window: a new-window request (a link with a target, window.open)
// goes to the system's default handler when the address may leave the program, else nowhere.
void hand_to_system(WebKitWebView* view, const char* uri) {
  if (!uri || !opens_with_system_handler(uri)) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  hand_to_system(view, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    hand_to_system(view, raw);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (stays_in_view(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);  // the page never leaves the application's origin
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<HostWindows::Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) w->owner->page_reset(w->label);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<HostWindows::Window*>(data);
  PageEnd end = PageEnd::Crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = PageEnd::MemoryLimit;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = PageEnd::Terminated;
  w->owner->page_ended(w->label, end);
}

void on_reload_clicked(GtkButton*, gpointer data) {
  auto* w = static_cast<HostWindows::Window*>(data);
  w->owner->reload_from_surface(w->label);
}

// Where the reload button lies in its window, for the GUI tests' pointer.
void report_reload_button(GtkWidget* button, GdkRectangle* area, gpointer data) {
  if (!test_hooks_enabled()) return;
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(button, gtk_widget_get_toplevel(button), 0, 0, &x, &y);
  test_report("reload-surface " + static_cast<HostWindows::Window*>(data)->label + " button " + std::to_string(x) +
              "," + std::to_string(y) + " " + std::to_string(area->width) + "x" + std::to_string(area->height));
}

constexpr const char* kReloadSurfaceText =
    "Страница окна перестала работать и сразу после перезапуска завершилась снова. "
    "Данные сохранены; окно можно перезагрузить.";

// The window's native stand-in for a page that keeps ending: a short explanation and a reload
// button, in the window's colours.
GtkWidget* build_reload_surface(HostWindows::Window* w) {
  GtkWidget* surface = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_name(surface, "orv-reload-surface");
  GtkWidget* text = gtk_label_new(kReloadSurfaceText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 52);
  GtkWidget* button = gtk_button_new_with_label("Перезагрузить");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(inner, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(inner, TRUE);
  gtk_widget_set_margin_start(inner, 24);
  gtk_widget_set_margin_end(inner, 24);
  gtk_box_pack_start(GTK_BOX(inner), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(inner), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(surface), inner, TRUE, TRUE, 0);

  const std::string css = "#orv-reload-surface { background-color: " + format_colour(w->colour) +
                          "; } #orv-reload-surface label { color: " + format_colour(text_colour_on(w->colour)) +
                          "; font-size: 14px; }";
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, css.c_str(), -1, nullptr);
  for (GtkWidget* part : {surface, text})
    gtk_style_context_add_provider(gtk_widget_get_style_context(part), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  g_signal_connect(button, "clicked", G_CALLBACK(on_reload_clicked), w);
  g_signal_connect_after(button, "size-allocate", G_CALLBACK(report_reload_button), w);
  return surface;
}

// Only the stream's rows near its view exist; the page draws the next ones as they scroll in.
// Scrolled on the compositor's own thread, a fast wheel on a busy machine moves the view past what
// the page has drawn and shows an empty stretch; scrolled with the page, each frame shown has its
// rows in place.
void scroll_with_the_page(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<HostWindows::Window*>(data);
  w->owner->window_event(w->label, WindowEvent::CloseRequested);
  return TRUE;  // never closes
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<HostWindows::Window*>(data);
  const bool moved = event->x != w->x || event->y != w->y;
  const bool resized = event->width != w->width || event->height != w->height;
  w->x = event->x;
  w->y = event->y;
  w->width = event->width;
  w->height = event->height;
  if (moved) w->owner->window_event(w->label, WindowEvent::Moved);
  if (resized) w->owner->window_event(w->label, WindowEvent::Resized);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<HostWindows::Window*>(data)->iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

class ShellEmitter : public EventEmitter {
 public:
  ShellEmitter(HostWindows* owner, std::weak_ptr<bool> alive) : owner_(owner), alive_(std::move(alive)) {}
  Result<void> emit_to_window(std::string_view label, std::string_view event, std::string payloadJson) override {
    if (label != kMainLabel && label != kQuickLauncherLabel) return fail("missing window " + std::string(label));
    run_on_main([owner = owner_, alive = alive_, label = std::string(label), event = std::string(event),
                 payload = std::move(payloadJson)]() mutable {
      if (alive.lock()) (void)owner->emit(label, event, std::move(payload));
    });
    return {};
  }

 private:
  HostWindows* owner_;
  std::weak_ptr<bool> alive_;
};

}  // namespace

HostWindows::HostWindows(WebKitWebContext* web, CallRoute route, std::string fileBytesKey,
                         std::shared_ptr<const fs_stream::PageBytes> pageBytes)
    : web_(web),
      route_(std::move(route)),
      fileBytesKey_(std::move(fileBytesKey)),
      pageBytes_(std::move(pageBytes)),
      alive_(std::make_shared<bool>(true)) {
  emitter_ = std::make_shared<ShellEmitter>(this, alive_);
}

HostWindows::~HostWindows() {
  alive_.reset();
  for (auto& w : windows_) {
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    g_signal_handlers_disconnect_by_data(w->view, w.get());
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    g_clear_object(&w->background);
    if (w->surface) g_object_unref(w->view);  // held while the reload surface stood in for it
  }
}

void HostWindows::set_event_handler(std::function<void(std::string_view, WindowEvent)> handler) {
  onEvent_ = std::move(handler);
}

void HostWindows::window_event(std::string_view label, WindowEvent event) {
  if (onEvent_) onEvent_(label, event);
}

void HostWindows::page_listens(std::string_view label) {
  test_report("listening " + std::string(label));
  Window* w = find(label);
  for (const PageEvent& event : gate_.listen(label))
    if (w) deliver_page_event(w->view, event);
}

void HostWindows::page_reset(std::string_view label) { gate_.page_reset(label); }

void HostWindows::page_ended(std::string_view label, PageEnd end) {
  Window* w = find(label);
  if (!w) return;
  gate_.page_reset(label);  // what the host sends meanwhile waits for the new page
  w->lastEnd = end;
  const PageRecoveryStep step = recovery_.page_ended(label, g_get_monotonic_time() / 1000);
  test_report("page-ended " + w->label + " " + std::string(page_end_name(end)) +
              (step == PageRecoveryStep::Reload ? " reload" : " surface"));
  if (step == PageRecoveryStep::Reload) {
    load_page_again(*w, end);
  } else if (!w->surface) {
    show_reload_surface(*w);
  }
}

void HostWindows::load_page_again(Window& w, PageEnd end) {
  // Queued behind what already waits; the new page hears it once it listens.
  for (const PageEvent& now :
       gate_.offer(w.label, PageEvent{std::string(kPageRestartedEvent), page_restart_payload(end)}))
    deliver_page_event(w.view, now);
  webkit_web_view_load_uri(w.view, w.url.c_str());
}

void HostWindows::show_reload_surface(Window& w) {
  g_object_ref(w.view);
  gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  w.surface = build_reload_surface(&w);
  gtk_container_add(GTK_CONTAINER(w.window), w.surface);
  gtk_widget_show_all(w.surface);
  test_report("reload-surface " + w.label + " shown");
}

void HostWindows::reload_from_surface(std::string_view label) {
  Window* w = find(label);
  if (!w || !w->surface) return;
  gtk_container_remove(GTK_CONTAINER(w->window), w->surface);  // the window held its only reference
  w->surface = nullptr;
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_object_unref(w->view);
  test_report("reload-surface " + w->label + " hidden");
  load_page_again(*w, w->lastEnd);
}

Result<void> HostWindows::create(const context::WindowSpec& spec, std::optional<RgbColour> background) {
  auto w = std::make_unique<Window>();
  w->owner = this;
  w->label = spec.label;
  w->content = webkit_user_content_manager_new();
  BridgeHandlers handlers;
  handlers.listens = [this, label = spec.label] { page_listens(label); };
  handlers.call = [this, label = spec.label](std::string_view origin, std::string_view name, CommandPayload payload,
                                             ReplySink reply) {
    route_(label, origin, name, std::move(payload), std::move(reply));
  };
  auto bridge = CommandBridge::install(w->content, std::move(handlers), fileBytesKey_);
  if (!bridge) {
    g_object_unref(w->content);
    return fail(bridge.error() + " of window " + spec.label);
  }
  w->bridge = std::move(bridge).value();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, spec.title.c_str());
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  if (spec.minWidth || spec.minHeight) {
    GdkGeometry hints{};
    hints.min_width = spec.minWidth.value_or(0);
    hints.min_height = spec.minHeight.value_or(0);
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w->window, spec.decorations);
  gtk_window_set_resizable(w->window, spec.resizable);
  gtk_window_set_keep_above(w->window, spec.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(w->window, spec.skipTaskbar);
  gtk_window_set_skip_pager_hint(w->window, spec.skipTaskbar);
  gtk_window_set_focus_on_map(w->window, spec.focus);

  // Later windows share the first one's web process: one process fewer, less memory.
  const gboolean automated = test_automation_enabled();
  w->view = windows_.empty()
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_, "user-content-manager",
                                               w->content, "is-controlled-by-automation", automated, nullptr))
                : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", windows_.front()->view,
                                               "user-content-manager", w->content, "is-controlled-by-automation",
                                               automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  scroll_with_the_page(settings);
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  w->bridge->set_view(w->view);
  if (pageBytes_) serve_page_bytes_messages(w->view, pageBytes_);

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w.get());
  install_test_hooks(w->content, w->label, window);

  WebKitWebView* view = w->view;
  windows_.push_back(std::move(w));
  // Before the page loads (the web process takes the view's colour when it starts) and before the
  // window is mapped (the X window exists, so its very first frame has the colour).
  if (background) {
    gtk_widget_realize(window);
    (void)set_background(spec.label, *background);
  }
  Window& added = *windows_.back();
  added.url = std::string(kLocalOrigin) + "/" + spec.url;
  webkit_web_view_load_uri(view, added.url.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) gtk_widget_show(window);
  return {};
}

ApplicationHandle HostWindows::emitter() { return emitter_; }

WebKitWebView* HostWindows::web_view(std::string_view label) const {
  Window* w = find(label);
  return w ? w->view : nullptr;
}

Result<void> HostWindows::emit(std::string_view label, std::string_view event, std::string payloadJson) {
  if (auto present = require(label); !present) return present;
  Window* w = find(label);
  for (const PageEvent& now : gate_.offer(label, PageEvent{std::string(event), std::move(payloadJson)}))
    deliver_page_event(w->view, now);
  return {};
}

HostWindows::Window* HostWindows::find(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

GtkWindow* HostWindows::gtk_window(std::string_view label) const {
  Window* w = find(label);
  return w ? w->window : nullptr;
}

std::vector<GtkWindow*> HostWindows::gtk_windows() const {
  std::vector<GtkWindow*> all;
  for (const auto& w : windows_) all.push_back(w->window);
  return all;
}

bool HostWindows::has_window_impl(std::string_view label) const { return find(label) != nullptr; }

namespace {
int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }
}  // namespace

Result<void> HostWindows::show_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Result<void> HostWindows::hide_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  gtk_widget_hide(GTK_WIDGET(w->window));
  return {};
}

Result<void> HostWindows::minimize_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  gtk_window_iconify(w->window);
  return {};
}

Result<void> HostWindows::unminimize_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  gtk_window_deiconify(w->window);
  return {};
}

Result<void> HostWindows::focus_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  gtk_window_present_with_time(w->window, gtk_get_current_event_time());
  return {};
}

Result<bool> HostWindows::is_visible_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)));
}

Result<bool> HostWindows::is_minimized_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  return w->iconified;
}

Result<WindowPosition> HostWindows::outer_position_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  int x = 0, y = 0;
  gtk_window_get_position(w->window, &x, &y);
  const int scale = scale_of(w->window);
  return WindowPosition{x * scale, y * scale};
}

Result<WindowSize> HostWindows::inner_size_impl(std::string_view label) {
  Window* w = find(label);  // the front has checked that it exists
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  const int scale = scale_of(w->window);
  return WindowSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                    static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Result<void> HostWindows::set_inner_size_impl(std::string_view label, WindowSize size) {
  Window* w = find(label);  // the front has checked that it exists
  const unsigned scale = static_cast<unsigned>(scale_of(w->window));
  gtk_window_resize(w->window, static_cast<int>(size.width / scale), static_cast<int>(size.height / scale));
  return {};
}

Result<void> HostWindows::set_outer_position_impl(std::string_view label, WindowPosition position) {
  Window* w = find(label);  // the front has checked that it exists
  const int scale = scale_of(w->window);
  gtk_window_move(w->window, position.x / scale, position.y / scale);
  return {};
}

namespace {

// The colour the X server fills a realized window with when it is mapped or exposed, before GTK has
// drawn anything in it.
void set_x_background(GtkWindow* window, RgbColour colour) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkVisual* visual = gdk_window_get_visual(gdk);
  unsigned long pixel = 0;
  const std::pair<std::uint8_t, void (*)(GdkVisual*, guint32*, gint*, gint*)> parts[] = {
      {colour.red, gdk_visual_get_red_pixel_details},
      {colour.green, gdk_visual_get_green_pixel_details},
      {colour.blue, gdk_visual_get_blue_pixel_details}};
  for (const auto& [value, details] : parts) {
    guint32 mask = 0;
    gint shift = 0, precision = 0;
    details(visual, &mask, &shift, &precision);
    if (precision <= 0 || precision > 8) return;  // not a true-colour visual of up to 8 bits a channel
    pixel |= (static_cast<unsigned long>(value >> (8 - precision)) << shift) & mask;
  }
  XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), pixel);
}

}  // namespace

// The X window (until GTK draws), the window's own style (until the web process has given the view a
// first frame) and the web view (until its page draws) all show the colour.
Result<void> HostWindows::set_background_impl(std::string_view label, RgbColour colour) {
  Window* w = find(label);  // the front has checked that it exists
  set_x_background(w->window, colour);
  w->colour = colour;
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(w->view, &rgba);
  if (!w->background) {
    w->background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)),
                                   GTK_STYLE_PROVIDER(w->background), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string css = "window { background-color: " + format_colour(colour) + "; }";
  gtk_css_provider_load_from_data(w->background, css.c_str(), -1, nullptr);
  return {};
}

Result<std::vector<MonitorRect>> HostWindows::monitors_impl() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  std::vector<MonitorRect> all;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    all.push_back({g.x * scale, g.y * scale, static_cast<std::uint32_t>(g.width * scale),
                   static_cast<std::uint32_t>(g.height * scale)});
  }
  return all;
}

}  // namespace orv::shell
