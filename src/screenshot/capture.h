#pragma once
// capture_screenshot: the whole screen as a PNG file in the temporary folder, with its size,
// digest and an inline preview.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "screenshot/screen_source.h"

namespace orv::screenshot {

enum class CaptureMode { WholeScreen, Region, Unknown };

inline constexpr std::string_view kUnknownModeError = "Unknown screenshot mode";
inline constexpr std::string_view kRegionUnavailableError = "Region selection unavailable on Windows";
inline constexpr std::string_view kCaptureFailedError = "Screenshot failed";

// "full", "screen", "fullscreen" | "area", "region", "interactive" | anything else (exact case).
CaptureMode classify_capture_mode(std::string_view mode);

struct CaptureSettings {
  std::optional<std::filesystem::path> tempFolder;  // empty: the system's temporary folder
};

// A ScreenshotResult {base64Preview, height, mime, ok, path, sha256, sizeBytes, width}, or the
// failure text. The PNG file is created 0600 and stays only on success.
Result<nlohmann::json> capture_screen(std::string_view mode, ScreenSource& source,
                                      const CaptureSettings& settings = {});

// The command's answer: the success object as it is, a failure text as {error, ok: false}.
nlohmann::json screenshot_answer(const Result<nlohmann::json>& captured);

// The command body: capture_screen from the X11 root window, answered as above.
nlohmann::json capture_screenshot(std::string_view mode);

}  // namespace orv::screenshot
