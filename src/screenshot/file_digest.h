#pragma once
// The digest and size of a kept capture, as a FileHash {name, sha256, sizeBytes}.
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace orv::screenshot {

Result<nlohmann::json> hash_capture_file(const std::string& path);

}  // namespace orv::screenshot
