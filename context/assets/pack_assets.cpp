// Build tool: compresses every file under a folder with brotli and writes a C++ source that holds
// them as an asset table. Usage: orv-pack-assets <folder> <output.cpp> [function-name]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string c_literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: orv-pack-assets <folder> <output.cpp> [function-name]\n";
    return 2;
  }
  const fs::path root = argv[1];
  const std::string function = argc > 3 ? argv[3] : "embedded_asset_table";

  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.emplace_back("/" + fs::relative(entry.path(), root).generic_string(), entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "orv-pack-assets: no files under " << root << "\n";
    return 1;
  }

  const std::string temporary = std::string(argv[2]) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::fprintf(out, "// Generated at build time from the built interface. Do not edit.\n");
  std::fprintf(out, "#include \"context/assets/asset_table.h\"\n\nnamespace orv::context {\nnamespace {\n\n");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto stored = compress(read_file(files[i].second));
    std::fprintf(out, "// %s\nconst std::uint8_t kStored%zu[] = {", files[i].first.c_str(), i);
    for (std::size_t b = 0; b < stored.size(); ++b) std::fprintf(out, "%s%u,", b % 24 == 0 ? "\n" : "", stored[b]);
    std::fprintf(out, "\n};\n\n");
  }
  std::fprintf(out, "const AssetEntry kEntries[] = {\n");
  for (std::size_t i = 0; i < files.size(); ++i)
    std::fprintf(out, "    {%s, {kStored%zu, sizeof kStored%zu}},\n", c_literal(files[i].first).c_str(), i, i);
  std::fprintf(out, "};\n\n}  // namespace\n\n");
  std::fprintf(out, "const AssetTable& %s() {\n  static const AssetTable table{kEntries, {}, {}};\n  return table;\n}\n\n",
               function.c_str());
  std::fprintf(out, "}  // namespace orv::context\n");
  if (std::fclose(out) != 0) return 1;
  fs::rename(temporary, argv[2]);
  return 0;
}
