#pragma once
// Serving the local origin: request path -> table key (with fallbacks), content type, and for
// HTML pages the prepared content security policy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "context/assets/asset_provider.h"

namespace orv::context {

struct AssetResponse {
  std::string key;  // the table key that answered
  std::vector<std::uint8_t> bytes;
  std::string contentType;
  std::optional<std::string> csp;  // for HTML pages
};

// Draws one nonce; the default reads the operating system's random source.
using NonceSource = std::function<std::uint64_t()>;
std::uint64_t system_nonce();

// Placeholders a page may carry where the shell should put a fresh nonce.
inline constexpr std::string_view kScriptNonceToken = "__ORV_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__ORV_STYLE_NONCE__";

// `path` has its query and fragment cut off already. Fails with "not found" only when even the
// page fallback is missing.
Result<AssetResponse> resolve_asset_request(const AssetProvider& assets, std::string_view csp, std::string_view path,
                                            const NonceSource& nonce = system_nonce);

// The table key for a request path, and the content type of a key's bytes; exposed for tests.
std::string asset_key(std::string_view decodedPath);
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

}  // namespace orv::context
