/*
 * Lists the regular files of an open folder with their sizes and turns the listing into JSON. Each
 * entry is examined relative to the same open folder, so a rename of that folder does not disturb
 * the work. Sorting comes last, so a truncated listing holds whichever files readdir gave first,
 * in order.
 */
#include "fs_stream/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "common/os_error.h"

namespace orv::fs_stream {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

nlohmann::json to_json(const FolderFile& file) { return {{"name", file.name}, {"sizeBytes", file.sizeBytes}}; }

nlohmann::json to_json(const FolderListing& listing) {
  nlohmann::json files = nlohmann::json::array();
  for (const FolderFile& file : listing.files) files.push_back(to_json(file));
  return {{"files", std::move(files)}, {"truncated", listing.truncated}};
}

Result<FolderListing> list_folder(int folderFd) {
  // the stream takes a descriptor of its own, so the caller's stays open and at its position
  const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return fail(os_error_text(errno));
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(own));
  // fdopendir takes over `own` only on success, so here it is closed by hand, with errno saved
  // before close can change it.
  if (!dir) {
    const int error = errno;
    ::close(own);
    return fail(os_error_text(error));
  }
  FolderListing listing;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error_text(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // a file removed since the folder was read is simply not listed
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Tested once a further regular file is found, so a folder of exactly 65536 is not marked
    // truncated.
    if (listing.files.size() == kLongestListing) {
      listing.truncated = true;
      break;
    }
    listing.files.push_back({std::string(name), static_cast<std::uint64_t>(st.st_size)});
  }
  std::sort(listing.files.begin(), listing.files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
  return listing;
}

}  // namespace orv::fs_stream
