/*
 * Looks up embedded files by key and unpacks them from brotli. fetch_asset finds the entry by
 * binary search and decodes its stream anew on each call, so no decoded copy is kept here. The
 * policy hashes are gathered separately, by a scan over the page list.
 */
#include "context/assets/asset_provider.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace orv::context {
namespace {

constexpr std::size_t kBufferBytes = 4096;

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::uint8_t input[kBufferBytes];
  std::uint8_t output[kBufferBytes];
  std::size_t consumed = 0;
  std::size_t availableIn = 0;
  const std::uint8_t* nextIn = input;

  // The input buffer is refilled only once the decoder has used it up, so 10,000 stored bytes go
  // in as 4096, 4096 and 1808. The output buffer is emptied into `out` every round, which is why a
  // request for more output simply loops.
  for (;;) {
    if (availableIn == 0 && consumed < stored.size()) {
      availableIn = std::min(kBufferBytes, stored.size() - consumed);
      std::copy_n(stored.data() + consumed, availableIn, input);
      consumed += availableIn;
      nextIn = input;
    }
    std::size_t availableOut = kBufferBytes;
    std::uint8_t* nextOut = output;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    out.insert(out.end(), output, nextOut);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0 || consumed != stored.size()) return std::nullopt;  // trailing garbage
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // With all stored bytes handed over, another round could make no progress; an empty stream
        // ends here too.
        if (consumed == stored.size()) return std::nullopt;  // truncated stream
        break;
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

}  // namespace

const AssetEntry* AssetProvider::find(std::string_view key) const {
  const auto entries = table_.entries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  // lower_bound gives the first key not less than `key`, which may be a different one, hence the
  // equality check.
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetProvider::fetch_asset(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return decode_brotli(entry->stored);
}

std::vector<PolicyHash> AssetProvider::page_csp_hashes(std::string_view key) const {
  // A page without an entry of its own gets just the global hashes.
  std::vector<PolicyHash> hashes(table_.globalHashes.begin(), table_.globalHashes.end());
  for (const auto& page : table_.pageHashes)
    if (page.pageKey == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

}  // namespace orv::context
