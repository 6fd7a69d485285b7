// Watches what a person sees of one top-level window from the moment it is mapped: in a tight loop
// it reads the window's rectangle from the screen (the root window, as the display shows it) and
// prints one JSON line for every frame that differs from the one before:
//   {"ms": <since the first mapped frame>, "pixels": <count>, "colours": [["#rrggbb", <count>], ...]}
// with the frame's most common colours first (at most 8). It runs until its standard input closes.
// The end-to-end tests start it before the program (tests/e2e/firstFrame.test.ts).
//
// Usage: frame_sampler <window title>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct Rect {
  Window window = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// The viewable child of the root whose name is `title` (the display has no window manager, so
// top-level windows are the root's own children).
Rect find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Rect found;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found.window; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name)
        found = Rect{children[i], attributes.x, attributes.y, static_cast<unsigned>(attributes.width),
                     static_cast<unsigned>(attributes.height)};
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

bool input_closed() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return false;
  char buffer[256];
  return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

std::string hex_colour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffffu);
  return text;
}

void print_frame(long ms, const std::vector<std::uint32_t>& pixels) {
  std::unordered_map<std::uint32_t, unsigned> counts;
  for (std::uint32_t p : pixels) ++counts[p & 0xffffffu];
  std::vector<std::pair<std::uint32_t, unsigned>> ranked(counts.begin(), counts.end());
  const auto shown = std::min<std::size_t>(8, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<long>(shown), ranked.end(),
                    [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line =
      "{\"ms\":" + std::to_string(ms) + ",\"pixels\":" + std::to_string(pixels.size()) + ",\"colours\":[";
  for (std::size_t i = 0; i < shown; ++i)
    line += (i ? ",[\"" : "[\"") + hex_colour(ranked[i].first) + "\"," + std::to_string(ranked[i].second) + "]";
  line += "]}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: frame_sampler <window title>\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("frame_sampler: no X display\n", stderr);
    return 1;
  }
  // A window can go between listing the root's children and asking about one of them: that error
  // (BadWindow) only means the window is not there any more.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string title = argv[1];
  std::vector<std::uint32_t> previous, frame;
  std::chrono::steady_clock::time_point firstMap{};
  bool mapped = false;
  while (!input_closed()) {
    const Rect rect = find_window(display, title);
    if (!rect.window) {
      usleep(1000);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!mapped) firstMap = now;
    mapped = true;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!image) continue;
    frame.resize(static_cast<std::size_t>(rect.width) * rect.height);
    for (unsigned y = 0; y < rect.height; ++y)
      for (unsigned x = 0; x < rect.width; ++x)
        frame[static_cast<std::size_t>(y) * rect.width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y));
    XDestroyImage(image);
    if (frame != previous) {
      print_frame(std::chrono::duration_cast<std::chrono::milliseconds>(now - firstMap).count(), frame);
      previous.swap(frame);
    }
  }
  XCloseDisplay(display);
  return 0;
}
