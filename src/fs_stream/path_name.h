#pragma once
// The last component of a path text, for names shown to the user or proposed to a dialog.
#include <string>
#include <string_view>

namespace orv::fs_stream {

// Both "/" and "\" separate; trailing separators and "." components are ignored; a drive ("C:")
// or share ("\\server\share") prefix is no component. The parent marker "..", or no component
// at all, gives the empty text. Invalid UTF-8 is replaced by U+FFFD.
//   "out/tables/report.csv" -> "report.csv", "C:\tmp\a.md" -> "a.md", "notes/" -> "notes", ".." -> ""
std::string last_path_component(std::string_view pathText);

}  // namespace orv::fs_stream
