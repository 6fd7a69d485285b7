#pragma once
// The built-in configuration: identity, the two window definitions, the content security policy,
// the link scheme and the update settings. Everything is fixed at build time; there is no
// configuration file.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::context {

inline constexpr std::string_view kProductName = "Orv Desktop";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "com.tavimor.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kQuickLauncherLabel = "quick-launcher";

// One window definition. Sizes are logical pixels; `url` is relative to the local origin.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  std::optional<int> minWidth, minHeight, maxWidth, maxHeight, x, y;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool focus = true;
  bool dragDropEnabled = true;
};

struct DeepLinkSettings {
  std::vector<std::string> schemes;
};

struct UpdaterSettings {
  bool active = false;
  std::vector<std::string> endpoints;
  // Standard base64 of a minisign public-key file (its comment line and key line).
  std::string pubkey;
};

struct PluginSettings {
  DeepLinkSettings deepLink;
  UpdaterSettings updater;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string packageName;
};

struct BuiltinConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  std::array<WindowSpec, 2> windows;  // "main" first, then "quick-launcher"
  std::string csp;
  PluginSettings plugins;

  const WindowSpec* window(std::string_view label) const;
};

BuiltinConfig make_builtin_config();
PackageIdentity make_package_identity();

// The same configuration as the JSON text the executable carries beside the record. Only the
// self-test reads it, and only its "identifier".
std::string_view builtin_config_json();

}  // namespace orv::context
