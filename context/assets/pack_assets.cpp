// Build tool: compresses every file under a folder with brotli and writes a C++ source that holds
// them as an asset table (a source plus the blob of streams it includes). Files with identical bytes
// share one stored stream. Usage: orv-pack-assets <folder> <output.cpp> [function-name]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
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
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, out.data()))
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
    if (entry.is_regular_file())
      files.emplace_back("/" + fs::relative(entry.path(), root).generic_string(), entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "orv-pack-assets: no files under " << root << "\n";
    return 1;
  }

  // Each distinct content is compressed once into <output>.bin, which the source pulls in with the
  // assembler's .incbin (a table of several megabytes compiles in no time that way); entries hold
  // offsets into it, so files with the same bytes point at the same stream.
  const std::string blob_path = fs::absolute(std::string(argv[2]) + ".bin").generic_string();
  std::ofstream blob(blob_path + ".tmp", std::ios::binary | std::ios::trunc);
  std::map<std::vector<unsigned char>, std::pair<std::size_t, std::size_t>> streams;  // bytes -> offset, size
  std::vector<std::pair<std::size_t, std::size_t>> entry_stream(files.size());
  std::size_t blob_size = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto bytes = read_file(files[i].second);
    const auto known = streams.find(bytes);
    if (known != streams.end()) {
      entry_stream[i] = known->second;
      continue;
    }
    const auto stored = compress(bytes);
    blob.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    entry_stream[i] = {blob_size, stored.size()};
    streams.emplace(std::move(bytes), entry_stream[i]);
    blob_size += stored.size();
  }
  blob.close();
  if (!blob) {
    std::cerr << "orv-pack-assets: cannot write " << blob_path << "\n";
    return 1;
  }
  fs::rename(blob_path + ".tmp", blob_path);

  const std::string temporary = std::string(argv[2]) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::perror(temporary.c_str());
    return 1;
  }
  const std::string symbol = "orv_asset_streams_" + function;
  std::fprintf(out, "// Generated at build time from the built interface. Do not edit.\n");
  std::fprintf(out, "#include \"context/assets/asset_table.h\"\n\n");
  std::fprintf(out, "// %zu bytes of brotli streams.\n", blob_size);
  std::fprintf(out,
               "__asm__(\".section .rodata\\n.global %s\\n.hidden %s\\n.balign 16\\n%s:\\n"
               ".incbin \\\"%s\\\"\\n.byte 0\\n.previous\\n\");\n",
               symbol.c_str(), symbol.c_str(), symbol.c_str(), blob_path.c_str());
  std::fprintf(out, "extern \"C\" const std::uint8_t %s[];\n\n", symbol.c_str());
  std::fprintf(out, "namespace orv::context {\nnamespace {\n\n");
  std::fprintf(out, "const AssetEntry kEntries[] = {\n");
  for (std::size_t i = 0; i < files.size(); ++i)
    std::fprintf(out, "    {%s, {%s + %zu, %zu}},\n", c_literal(files[i].first).c_str(), symbol.c_str(),
                 entry_stream[i].first, entry_stream[i].second);
  std::fprintf(out, "};\n\n}  // namespace\n\n");
  std::fprintf(out,
               "const AssetTable& %s() {\n  static const AssetTable table{kEntries, {}, {}};\n  return table;\n}\n\n",
               function.c_str());
  std::fprintf(out, "}  // namespace orv::context\n");
  if (std::fclose(out) != 0) return 1;
  fs::rename(temporary, argv[2]);
  return 0;
}
