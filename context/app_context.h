#pragma once
// The application context: built once at start-up on a thread of its own, read-only afterwards.
#include <cstdint>
#include <optional>
#include <vector>

#include "context/assets/asset_provider.h"
#include "context/config/builtin_config.h"
#include "context/permissions/access_authority.h"

namespace orv::context {

struct AppContext {
  BuiltinConfig config;
  AssetProvider assets;
  // The application icon as PNG bytes ("/assets/icon.png" of the table), or none.
  std::optional<std::vector<std::uint8_t>> defaultWindowIconPng;
  PackageIdentity package;
  AccessAuthority access;
};

AppContext build_app_context(const AssetTable& table);

// The body of the context-creation thread.
AppContext app_context_thread(const AssetTable& table);

}  // namespace orv::context
