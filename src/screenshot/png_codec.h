#pragma once
// PNG reading and writing over libpng's simplified interface.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/result.h"
#include "screenshot/image.h"

namespace orv::screenshot {

inline constexpr std::uint64_t kDecodeBudgetBytes = 536870912;  // 512 MiB

// Decodes to 8 bits per sample, keeping the file's colour format (gray, gray+alpha, RGB, RGBA;
// a palette becomes RGB or RGBA). Fails with the decoder's text, or when the decoded pixels
// would need more than budgetBytes.
Result<Image> decode_png_file(const std::filesystem::path& path, std::uint64_t budgetBytes = kDecodeBudgetBytes);

// `fast` favours speed over size (the full capture); otherwise the usual compression.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);
Result<void> write_png(const Image& image, std::FILE* file, bool fast);

}  // namespace orv::screenshot
