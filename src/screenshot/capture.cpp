/*
 * Captures the whole screen into a new temporary PNG file and describes it as a JSON object with
 * size, digest and preview. The pixels go from the ScreenSource to the file, and the file is then
 * read back for the dimensions, the preview and the hash, so the answer describes what is on disk.
 * A guard object owns the file's fate from its creation: each failure return removes it, and only
 * the final success step keeps it.
 */
#include "screenshot/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/base64.h"
#include "common/os_error.h"
#include "common/temp_files.h"
#include "common/utf8.h"
#include "fs_stream/file_chunks.h"
#include "screenshot/png_codec.h"
#include "screenshot/preview.h"

namespace orv::screenshot {
namespace {

// Deletes the capture file on every way out except an explicit keep().
class DiscardUnlessKept {
 public:
  explicit DiscardUnlessKept(std::filesystem::path path) : path_(std::move(path)) {}
  ~DiscardUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  DiscardUnlessKept(const DiscardUnlessKept&) = delete;
  DiscardUnlessKept& operator=(const DiscardUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// Grabs the screen and writes it as PNG through the new file's descriptor.
Result<void> fill_capture_file(ScreenSource& source, UniqueTempFile& file) {
  auto image = source.grab();
  if (!image) return fail(std::string(kCaptureFailedError));
  // fclose closes the descriptor its stream was given, so the stream gets a duplicate and file.fd
  // keeps its own.
  const int streamFd = ::dup(file.fd.get());
  std::FILE* stream = streamFd >= 0 ? ::fdopen(streamFd, "wb") : nullptr;
  if (!stream) {
    if (streamFd >= 0) ::close(streamFd);
    return fail(std::string(kCaptureFailedError));
  }
  const auto written = write_png(image.value(), stream, /*fast=*/true);
  // Buffered bytes may reach the disk only here or in fclose, so a full disk can show up after
  // write_png succeeded. All three results are gathered before they are tested, which closes the
  // stream on the failure path too.
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const bool closed = std::fclose(stream) == 0;
  file.fd.reset();
  if (!written || !flushed || !closed) return fail(std::string(kCaptureFailedError));
  return {};
}

}  // namespace

// The comparison is case-sensitive: "full" is the whole screen, "Full" is Unknown.
CaptureMode classify_capture_mode(std::string_view mode) {
  if (mode == "full" || mode == "screen" || mode == "fullscreen") return CaptureMode::WholeScreen;
  if (mode == "area" || mode == "region" || mode == "interactive") return CaptureMode::Region;
  return CaptureMode::Unknown;
}

Result<nlohmann::json> capture_screen(std::string_view mode, ScreenSource& source, const CaptureSettings& settings) {
  const CaptureMode kind = classify_capture_mode(mode);
  // Tested before the file is created, so an unknown mode touches no folder.
  if (kind == CaptureMode::Unknown) return fail(std::string(kUnknownModeError));

  std::filesystem::path folder;
  if (settings.tempFolder) {
    folder = *settings.tempFolder;
  } else {
    auto system = system_temp_folder();
    if (!system) return system.failure();
    folder = system.value();
  }
  auto created = create_unique_temp_file(folder, ".png", 0600);
  if (!created) return created.failure();
  UniqueTempFile file = std::move(created).value();
  // Must follow the creation directly, because each return below relies on it to delete the file.
  DiscardUnlessKept guard(file.path);
  // Refused only after the file exists, so a temporary folder that cannot be written is reported
  // in place of this text.
  if (kind == CaptureMode::Region) return fail(std::string(kRegionUnavailableError));

  if (auto filled = fill_capture_file(source, file); !filled) return filled.failure();

  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (info.st_size == 0) return fail(std::string(kCaptureFailedError));

  // Decoding the file also proves it readable: a PNG that cannot be decoded fails the capture.
  auto image = decode_png_file(file.path);
  if (!image) return image.failure();
  auto previewPng = encode_png(resample_area(image.value(), preview_size(image.value().width, image.value().height)));
  if (!previewPng) return previewPng.failure();

  // The page could not name a file whose path is not text, so such a capture is not kept.
  const std::string pathText = file.path.string();
  if (!is_valid_utf8(pathText)) return fail("temporary folder path is not valid UTF-8");
  auto digest = fs_stream::hash_file(fs_stream::PageReadPath::host_file(file.path), pathText);
  if (!digest) return digest.failure();

  // No failure return comes after this point; from here the file outlives the call.
  guard.keep();
  return nlohmann::json{{"ok", true},
                        {"path", pathText},
                        {"width", image.value().width},
                        {"height", image.value().height},
                        {"sizeBytes", digest.value().sizeBytes},
                        {"sha256", digest.value().sha256},
                        {"mime", "image/png"},
                        {"base64Preview", encode_base64(previewPng.value())}};
}

// Failures become ordinary answers here, so the page tests "ok" and needs no separate error path.
nlohmann::json screenshot_answer(const Result<nlohmann::json>& captured) {
  if (captured) return captured.value();
  return {{"ok", false}, {"error", captured.error()}};
}

nlohmann::json capture_screenshot(std::string_view mode) {
  X11ScreenSource source;
  return screenshot_answer(capture_screen(mode, source));
}

}  // namespace orv::screenshot
