#pragma once
// The one web context both windows share: its storage under the data folder (so localStorage and
// BroadcastChannel reach across the windows), the local origin answered from the asset table,
// except for the page's file bytes (fs_stream/page_bytes.h), and the program's page extension
// (web_extension/) loaded into its web process from the folder beside the program.
#include <filesystem>
#include <memory>

#include <webkit2/webkit2.h>

#include "context/app_context.h"
#include "fs_stream/page_bytes.h"

namespace orv::shell {

// `app` must outlive the context. Storage goes to `dataFolder`/webview. Without `pageBytes` its path
// is served as any other asset path.
WebKitWebContext* create_web_context(const context::AppContext& app, const std::filesystem::path& dataFolder,
                                     std::shared_ptr<const fs_stream::PageBytes> pageBytes);

// Whether `uri` belongs to the local origin.
bool is_local_page(const char* uri);

}  // namespace orv::shell
