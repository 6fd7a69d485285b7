#pragma once
// The self-test's stream check: two chunks written, one read back, the SHA-256 compared.
#include <filesystem>

#include "common/result.h"

namespace orv::fs_stream {

// Writes "a" then "bc" to the file (a path in the self-test's own temporary folder), reads from
// offset 1 and hashes the whole file. Leaves the file holding "abc". Fails with the failing
// step's own text, or "stream mismatch" when a result differs.
Result<void> probe_file_stream(const std::filesystem::path& path);

}  // namespace orv::fs_stream
