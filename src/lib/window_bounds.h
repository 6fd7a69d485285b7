#pragma once
// The main window's saved placement, bounds.json in the data folder: the compact JSON array
// [x,y,width,height] (outer position, inner size, physical pixels).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/window_shell.h"

namespace orv {

struct WindowBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowBounds&) const = default;
};

inline constexpr const char* kBoundsFileName = "bounds.json";

std::string format_window_bounds(const WindowBounds& bounds);

// One JSON array of exactly four integers (x, y signed 32-bit; width, height unsigned 32-bit),
// white space allowed around the tokens, nothing after the array. Fails with the reader's text.
Result<WindowBounds> parse_window_bounds(std::string_view text);

// Whether a monitor's whole rectangle holds the point; right and bottom edges saturate.
bool monitor_contains_point(std::span<const MonitorRect> monitors, std::int32_t x, std::int32_t y);

// The inner size a restore asks for: width held within 300..16000, height within 200..16000.
WindowSize clamp_restored_size(const WindowBounds& bounds);

// Replaces `folder`/`name` through a new temporary file ".tmp" + six random letters and digits in
// the same folder, moved over the target; the temporary file is removed on failure. Failures read
// "{system message} (os error {code})".
Result<void> replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view content);

}  // namespace orv
