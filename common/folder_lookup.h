#pragma once
// A lookup of one of the application's folders (configuration or data). Command bodies run it on
// every call; it fails with its own text (for example "unknown path").
#include <filesystem>
#include <functional>

#include "common/result.h"

namespace orv {

using FolderLookup = std::function<Result<std::filesystem::path>()>;

}  // namespace orv
