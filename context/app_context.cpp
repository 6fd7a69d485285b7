/*
 * Assembles the application context from an asset table, decoding the icon once; a missing or
 * undecodable icon just leaves that field empty.
 */
#include "context/app_context.h"

namespace orv::context {

AppContext build_app_context(const AssetTable& table) {
  AssetProvider assets(table);
  auto icon = assets.fetch_asset("/assets/icon.png");
  return AppContext{make_builtin_config(), assets, std::move(icon), make_package_identity(),
                    AccessAuthority::page_commands()};
}

AppContext app_context_thread(const AssetTable& table) { return build_app_context(table); }

}  // namespace orv::context
