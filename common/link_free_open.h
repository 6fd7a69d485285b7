#pragma once
// Opening a file below a folder held open without following any symbolic link on the way, the last
// component included. Everything the page reads or writes in the data folder is opened here, so a
// link placed there (to ~/.ssh, /etc or /proc) leads nowhere, and every such refusal has one text.
#include <sys/types.h>

#include <span>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace orv {

inline constexpr const char* kLinkText = "the path passes through a symbolic link";

// One folder `name` directly below `parent`, never through a link: kLinkText when it is one, the
// system's text for anything else. When `create` is set, a missing folder is made with mode 0700.
Result<UniqueFd> open_child_folder(int parent, const std::string& name, bool create);

// The file `name` directly below `parent`, opened with `flags` and O_NOFOLLOW (and `mode` when they
// create it): kLinkText when it is a link.
Result<UniqueFd> open_child_file(int parent, const std::string& name, int flags, mode_t mode = 0);

// The file `components` names below `root` (no empty, "." or ".." component), opened with `flags`:
// openat2 refusing every link and any step outside `root`, or on a kernel without openat2, the walk
// below.
Result<UniqueFd> open_below(int root, std::span<const std::string> components, int flags);

// The same through open_child_folder and open_child_file, one component at a time.
Result<UniqueFd> open_below_by_walk(int root, std::span<const std::string> components, int flags);

}  // namespace orv
