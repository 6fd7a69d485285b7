#pragma once
// The descriptor of the embedded asset table: every file of the built page, brotli-compressed,
// keyed by its path from the origin's root ("/index.html"). Entries are sorted by key so a lookup
// is an exact-match binary search.
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::context {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // brotli stream
};

enum class PolicyHashKind { Script, Style };

// A source in the policy's hash form: "'sha256-<base64 digest>'".
struct PolicyHash {
  PolicyHashKind kind;
  std::string_view source;
};

struct PageHashes {
  std::string_view pageKey;
  std::span<const PolicyHash> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;       // sorted by key, byte order
  std::span<const PolicyHash> globalHashes;  // added to every HTML page's policy
  std::span<const PageHashes> pageHashes;    // sorted by page key
};

// The table compiled into the executable from the built interface.
const AssetTable& embedded_asset_table();

}  // namespace orv::context
