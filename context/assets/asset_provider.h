#pragma once
// Read access to the asset table: exact-match lookup and brotli decoding with fixed buffers.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "context/assets/asset_table.h"

namespace orv::context {

class AssetProvider {
 public:
  explicit AssetProvider(const AssetTable& table) : table_(table) {}

  // The shell's start hook; the table needs no set-up.
  void on_setup() const {}

  // The decompressed file, or none when the key is missing or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> fetch_asset(std::string_view key) const;

  // Every entry with its stored (compressed) bytes, in table order.
  std::span<const AssetEntry> list_assets() const { return table_.entries; }

  // The global hashes followed by the page's own.
  std::vector<PolicyHash> page_csp_hashes(std::string_view key) const;

 private:
  const AssetEntry* find(std::string_view key) const;

  AssetTable table_;
};

}  // namespace orv::context
