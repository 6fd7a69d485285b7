#pragma once
// The one case table of what the page may read: resolve_page_read's own test and every path that
// hands file bytes to the page (the chunked reads, the raw file bytes) check themselves against it.
#include <filesystem>

#include "fs_stream/data_path.h"
#include "fs_stream/read_scope.h"

namespace orv::testing {

struct ReadScopeCase {
  const char* path;
  const char* expect;  // the resolved path, or the refusal
};

inline const std::filesystem::path kReadScopeData = "/home/u/.local/share/com.tavimor.desktop";

// The grants the table assumes.
inline void grant_read_scope_cases(fs_stream::ReadGrants& grants) {
  grants.grant("/tmp/.tmpAbC123.png");           // a screenshot taken here
  grants.grant("/home/u/Documents/./plan.pdf");  // a picked file, kept normalised
  grants.grant("relative/ignored.txt");          // never a grant: not absolute
}

inline const ReadScopeCase kReadScopeCases[] = {
    // Below the data folder, relative or absolute.
    {"orv-agents/a/f.bin", "/home/u/.local/share/com.tavimor.desktop/orv-agents/a/f.bin"},
    {"./bounds.json", "/home/u/.local/share/com.tavimor.desktop/bounds.json"},
    {"/home/u/.local/share/com.tavimor.desktop/orv-archive/x.zip",
     "/home/u/.local/share/com.tavimor.desktop/orv-archive/x.zip"},
    {"/home/u/.local/share/com.tavimor.desktop//orv-agents/./f",
     "/home/u/.local/share/com.tavimor.desktop/orv-agents/f"},
    {"../com.tavimor.desktop/f", fs_stream::kEscapeText},
    {"orv-agents/../../secret", fs_stream::kEscapeText},
    // Granted files, however they are spelt.
    {"/tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
    {"/tmp/../tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
    {"//tmp/.tmpAbC123.png", "/tmp/.tmpAbC123.png"},
    {"/home/u/Documents/plan.pdf", "/home/u/Documents/plan.pdf"},
    // Everything else the user can read.
    {"/etc/passwd", fs_stream::kReadScopeText},
    {"/home/u/.config/com.tavimor.desktop/vault.key", fs_stream::kReadScopeText},
    {"/tmp/.tmpOther1.png", fs_stream::kReadScopeText},
    {"/home/u/Documents/other.pdf", fs_stream::kReadScopeText},
    {"/relative/ignored.txt", fs_stream::kReadScopeText},
    {"/home/u/.local/share/com.tavimor.desktop", fs_stream::kReadScopeText},  // the folder itself
    {"/home/u/.local/share/com.tavimor.desktop-evil/f", fs_stream::kReadScopeText},
    {"/home/u/.local/share/com.tavimor.desktop/../../../.ssh/id_ed25519", fs_stream::kReadScopeText},
    {"/home/u/.local/share/com.tavimor.desktop/../com.tavimor.desktop/f", "/home/u/.local/share/com.tavimor.desktop/f"},
    {"/../etc/passwd", fs_stream::kReadScopeText},
    {"/", fs_stream::kReadScopeText},
};

}  // namespace orv::testing
