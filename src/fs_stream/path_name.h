#pragma once
// The last component of a path text, for names shown to the user or proposed to a dialog.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::fs_stream {

// Both "/" and "\" separate; trailing separators and "." components are ignored; a drive ("C:")
// or share ("\\server\share") prefix is no component. The parent marker "..", or no component
// at all, gives the empty text. Invalid UTF-8 is replaced by U+FFFD.
//   "out/tables/report.csv" -> "report.csv", "C:\tmp\a.md" -> "a.md", "notes/" -> "notes", ".." -> ""
std::string last_path_component(std::string_view pathText);

// The name the save dialog proposes: the last component without leading dots, so an agent's name
// never proposes a hidden file (".bashrc" -> "bashrc", "..." -> "").
std::string proposed_save_name(std::string_view pathText);

// The folder the save dialog opens in: the user's download folder (the XDG one when it is set and
// absolute, else "Downloads" in the home folder) when that is an existing folder, else the home
// folder itself; none only when not even that exists (never the program's working folder).
std::optional<std::filesystem::path> save_dialog_folder(
    const char* xdgDownloadDir, const char* homeDir, const std::function<bool(const std::filesystem::path&)>& isFolder);

}  // namespace orv::fs_stream
