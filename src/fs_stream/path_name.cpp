/*
 * Takes names out of path texts by their characters alone, and picks the folder a save dialog
 * starts in. proposed_save_name builds on last_path_component, which cuts off a drive or share
 * prefix and then walks the components from the end. save_dialog_folder ranks its candidates and
 * leaves the existence test to the caller's callback.
 */
#include "fs_stream/path_name.h"

#include <vector>

#include "common/utf8.h"

namespace orv::fs_stream {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a leading "\\server\share", "\\?\C:" or "C:" prefix.
std::size_t prefix_length(std::string_view text) {
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    std::size_t at = 2;
    // The first pass skips the server and the separator after it, the second the share:
    // "\\srv\share\a" gives 11, and a lone "\\srv" is all prefix.
    for (int part = 0; part < 2; ++part) {
      while (at < text.size() && !is_separator(text[at])) ++at;
      if (part == 0 && at < text.size()) ++at;
    }
    return at;
  }
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return 2;
  return 0;
}

}  // namespace

std::string last_path_component(std::string_view pathText) {
  std::string_view rest = pathText.substr(prefix_length(pathText));
  while (!rest.empty()) {
    while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
    std::size_t start = rest.size();
    while (start > 0 && !is_separator(rest[start - 1])) --start;
    const std::string_view last = rest.substr(start);
    if (last == ".") {
      // Dropping "." leaves the separator before it, which the next round strips: "notes/."
      // becomes "notes/" and then "notes".
      rest = rest.substr(0, start);
      continue;
    }
    if (last == "..") return {};
    return utf8_lossy(last);
  }
  return {};
}

std::string proposed_save_name(std::string_view pathText) {
  std::string name = last_path_component(pathText);
  name.erase(0, name.find_first_not_of('.'));  // all dots: npos erases everything
  return name;
}

std::optional<std::filesystem::path> save_dialog_folder(
    const char* xdgDownloadDir, const char* homeDir,
    const std::function<bool(const std::filesystem::path&)>& isFolder) {
  std::vector<std::filesystem::path> candidates;
  if (xdgDownloadDir && *xdgDownloadDir) candidates.emplace_back(xdgDownloadDir);
  if (homeDir && *homeDir) {
    candidates.push_back(std::filesystem::path(homeDir) / "Downloads");
    candidates.emplace_back(homeDir);
  }
  for (const auto& folder : candidates) {
    // A relative candidate is passed over, so a relative XDG value falls through to the home
    // folders.
    if (folder.is_absolute() && isFolder(folder)) return folder;
  }
  return std::nullopt;
}

}  // namespace orv::fs_stream
