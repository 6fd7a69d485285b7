#pragma once
// Preparation of an HTML page for serving: fresh nonces for placeholder tokens and the known
// hashes added to the content security policy.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "context/assets/asset_table.h"

namespace orv::context {

struct PreparedPage {
  std::string html;
  std::string csp;
};

PreparedPage prepare_page(std::string html, std::string_view csp, std::span<const PolicyHash> hashes,
                          const std::function<std::uint64_t()>& nonce, std::string_view scriptToken,
                          std::string_view styleToken);

}  // namespace orv::context
