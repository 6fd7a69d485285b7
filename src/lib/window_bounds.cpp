/*
 * Converts a window placement to a JSON array and back, tests a point against monitor rectangles,
 * limits a size and replaces a file's content. The parser checks each element's type and range
 * before it builds a result. The functions share no state; only the file replacement keeps
 * something between calls, a random generator for each thread.
 */
#include "lib/window_bounds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "common/os_error.h"
#include "lib/command_args.h"

namespace orv {

std::string format_window_bounds(const WindowBounds& b) {
  return "[" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.width) + "," +
         std::to_string(b.height) + "]";
}

namespace {

// The unsigned case comes first because the JSON library also reports unsigned values as integers,
// and one beyond int64_t would be misread by the signed branch. Both compare in 64 bits before
// narrowing, so -1 read as uint32_t fails instead of becoming 4294967295.
template <class T>
Result<T> read_integer(const nlohmann::json& value, std::string_view word) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    return fail(invalid_value_reason(value, word));
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        n <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(n);
    return fail(invalid_value_reason(value, word));
  }
  return fail(invalid_type_reason(value, word));
}

}  // namespace

Result<WindowBounds> parse_window_bounds(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!value.is_array()) return fail(invalid_type_reason(value, "a tuple of size 4"));
  if (value.size() != 4) return fail("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 4");
  auto x = read_integer<std::int32_t>(value[0], "i32");
  if (!x) return x.failure();
  auto y = read_integer<std::int32_t>(value[1], "i32");
  if (!y) return y.failure();
  auto width = read_integer<std::uint32_t>(value[2], "u32");
  if (!width) return width.failure();
  auto height = read_integer<std::uint32_t>(value[3], "u32");
  if (!height) return height.failure();
  return WindowBounds{x.value(), y.value(), width.value(), height.value()};
}

bool monitor_contains_point(std::span<const MonitorRect> monitors, std::int32_t x, std::int32_t y) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The sums are taken in 64 bits so that they cannot wrap. Left and top edges are inside, right
  // and bottom are not: a monitor at x 0 with width 1920 holds 1919 but not 1920.
  return std::any_of(monitors.begin(), monitors.end(), [&](const MonitorRect& m) {
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{m.x} + m.width, kMax);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{m.y} + m.height, kMax);
    return m.x <= x && x < right && m.y <= y && y < bottom;
  });
}

WindowSize clamp_restored_size(const WindowBounds& b) {
  return {std::clamp<std::uint32_t>(b.width, 300, 16000), std::clamp<std::uint32_t>(b.height, 200, 16000)};
}

Result<void> replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string tmpName = ".tmp";
    for (int i = 0; i < 6; ++i) tmpName += kAlphabet[random() % (sizeof kAlphabet - 1)];
    temporary = folder / tmpName;
    // O_EXCL refuses a name that already exists instead of overwriting that file; only this
    // failure is worth another random name.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (fd < 0) return fail(os_error_text(EEXIST));
  // The error comes in as a value, so close and unlink cannot overwrite it through errno.
  auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(os_error_text(error));
  };
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // A late write error can surface at close, so the target is untouched until close succeeds. The
  // descriptor must not be closed again, hence no call to abandon.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(error));
  }
  // A rename within one folder is atomic: readers find the old content or the new, never half of
  // it.
  if (::rename(temporary.c_str(), (folder / std::string(name)).c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace orv
