/*
 * Copies a file's bytes into a string and back in binary mode; a file that cannot be opened reads
 * as an empty string.
 */
#pragma once
// Whole-file reads and writes for test fixtures.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::testing {

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace orv::testing
