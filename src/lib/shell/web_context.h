#pragma once
// The one web context both windows share: its storage under the data folder (so localStorage and
// BroadcastChannel reach across the windows) and the local origin answered from the asset table.
#include <filesystem>

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace orv::shell {

// `app` must outlive the context. Storage goes to `dataFolder`/webview.
WebKitWebContext* create_web_context(const context::AppContext& app, const std::filesystem::path& dataFolder);

// Whether `uri` belongs to the local origin.
bool is_local_page(const char* uri);

}  // namespace orv::shell
