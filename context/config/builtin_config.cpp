/*
 * Holds the program's fixed settings twice: as a BuiltinConfig record assembled from constants and
 * the two window builders, and as one JSON text. Neither is derived from the other, so a changed
 * title, size, policy, endpoint or key has to be edited in both places. The record is built anew
 * on every call, while the JSON is handed out as a view of static text.
 */
#include "context/config/builtin_config.h"

namespace orv::context {
namespace {

// Scripts only from the page's own origin, styles also inline, images, media, embedded objects and
// frames also from data/blob URLs (the inspector's image and PDF views), connections to any
// WebSocket and any secure web endpoint.
constexpr std::string_view kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: data: blob:; media-src 'self' blob:; object-src 'self' blob: data:; "
    "frame-src 'self' blob: data:; connect-src 'self' ipc: ws: wss: https:";

// Stands a second time in the JSON text below, under "updater".
constexpr std::string_view kUpdateEndpoint = "https://orv.example/desktop/latest.json";

// The project's own update-signing public key (minisign). Its secret half is kept off the repository.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTE2MjA0QTI1NjU5M0ZCNQpSV1MxUDFsV29nUmk0WnhzMXMwRTlURkhUWFB2Qk14MGtXTjdDTGg2SS8xdXlOakZmZzF3R3ExQQo=";

// Fields not set here keep the WindowSpec defaults, so this window is visible, framed and
// resizable and has no maximum size or fixed position.
WindowSpec main_window() {
  WindowSpec w;
  w.label = std::string(kMainWindowLabel);
  w.title = "Orv Desktop";
  w.url = "index.html";
  w.width = 1280;
  w.height = 820;
  w.minWidth = 860;
  w.minHeight = 580;
  w.center = true;
  return w;
}

// Loads the same page as the main window; the query in the url is what tells the two apart. It
// starts hidden, so creating it puts nothing on screen until it is shown.
WindowSpec quick_launcher_window() {
  WindowSpec w;
  w.label = std::string(kQuickLauncherLabel);
  w.title = "Orv Quick Launcher";
  w.url = "index.html?window=quick-launcher";
  w.width = 680;
  w.height = 220;
  w.minWidth = 520;
  w.minHeight = 160;
  w.center = true;
  w.visible = false;
  w.decorations = false;
  w.resizable = false;
  w.transparent = true;
  w.alwaysOnTop = true;
  w.skipTaskbar = true;
  return w;
}

// The raw-string delimiter lets the text hold quotes and parentheses unescaped. It also carries
// build and bundle settings that have no field in BuiltinConfig.
constexpr std::string_view kConfigJson = R"json({
  "productName": "Orv Desktop",
  "version": "1.0.0",
  "identifier": "com.tavimor.desktop",
  "build": {
    "frontendDist": "../dist",
    "devUrl": "http://localhost:1420"
  },
  "app": {
    "windows": [
      {
        "label": "main",
        "title": "Orv Desktop",
        "width": 1280,
        "height": 820,
        "minWidth": 860,
        "minHeight": 580,
        "center": true,
        "visible": true,
        "decorations": true,
        "resizable": true,
        "transparent": false,
        "alwaysOnTop": false,
        "skipTaskbar": false
      },
      {
        "label": "quick-launcher",
        "title": "Orv Quick Launcher",
        "url": "index.html?window=quick-launcher",
        "width": 680,
        "height": 220,
        "minWidth": 520,
        "minHeight": 160,
        "center": true,
        "visible": false,
        "decorations": false,
        "resizable": false,
        "transparent": true,
        "alwaysOnTop": true,
        "skipTaskbar": true
      }
    ],
    "security": {
      "csp": "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; media-src 'self' blob:; object-src 'self' blob: data:; frame-src 'self' blob: data:; connect-src 'self' ipc: ws: wss: https:"
    },
    "macOSPrivateApi": true
  },
  "bundle": {
    "active": true,
    "createUpdaterArtifacts": false,
    "targets": "all",
    "category": "Productivity",
    "shortDescription": "Orv Desktop — E2E AI Agent Workspace",
    "longDescription": "Нативный десктопный клиент Orv для Daruva Agent (macOS, Windows, Linux).",
    "icon": ["icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"]
  },
  "plugins": {
    "deep-link": { "desktop": { "schemes": ["orv"] } },
    "updater": {
      "active": true,
      "endpoints": ["https://orv.example/desktop/latest.json"],
      "pubkey": "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTE2MjA0QTI1NjU5M0ZCNQpSV1MxUDFsV29nUmk0WnhzMXMwRTlURkhUWFB2Qk14MGtXTjdDTGg2SS8xdXlOakZmZzF3R3ExQQo="
    }
  }
}
)json";

}  // namespace

// Compares whole labels and answers null for an unknown one. The pointer leads into this object's
// own array, so it must not outlive the config; calling this on a temporary leaves it dangling.
const WindowSpec* BuiltinConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

BuiltinConfig make_builtin_config() {
  BuiltinConfig config;
  config.productName = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  // The order is the one the header promises for the array. A third window needs a larger array
  // size there first.
  config.windows = {main_window(), quick_launcher_window()};
  config.csp = std::string(kCsp);
  config.plugins.deepLink.schemes = {"orv"};
  config.plugins.updater.active = true;
  config.plugins.updater.endpoints = {std::string(kUpdateEndpoint)};
  config.plugins.updater.pubkey = std::string(kUpdatePublicKey);
  return config;
}

PackageIdentity make_package_identity() {
  // Filled by position: four of the five fields are strings, so reordering them in PackageIdentity
  // would misplace values without a compile error. The version numbers repeat kVersion and must
  // change with it.
  return PackageIdentity{"Orv Desktop", SemanticVersion{1, 0, 0}, "", "", "orv-desktop"};
}

std::string_view builtin_config_json() { return kConfigJson; }

}  // namespace orv::context
