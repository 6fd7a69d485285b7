// Runs under tests/with-session.sh: a private Xvfb display of 1600 x 1000 at depth 24.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/sha256.h"
#include "screenshot/capture.h"
#include "screenshot/png_codec.h"

namespace orv::screenshot {
namespace {

namespace fs = std::filesystem;

// Paints the root window's background a known colour through a separate connection, which
// stays open: the server resets the root window when its last client leaves.
void paint_root(xcb_connection_t* connection, std::uint32_t pixel) {
  ASSERT_FALSE(xcb_connection_has_error(connection));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &pixel);
  // Changing the background attribute does not repaint what is already on screen; clearing does. A
  // width and height of 0 reach to the window's far edges.
  xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
  // The server handles a connection's requests in order, so waiting for this reply means the
  // painting is done before another connection reads the screen. The focus itself is not used, and
  // the reply must be freed by the caller.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST(X11Capture, CapturesTheWholeRootWindowOnAWorkerThread) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/with-session.sh";
  xcb_connection_t* painter = xcb_connect(nullptr, nullptr);
  paint_root(painter, 0x336699);
  const fs::path folder = fs::temp_directory_path() / ("orv-x11-" + std::to_string(::getpid()));
  fs::create_directories(folder);

  Result<nlohmann::json> answer = fail("not run");
  std::thread worker([&] {
    // The source lives entirely on the worker thread. The answer is read only after join, so it
    // needs no lock.
    X11ScreenSource source;
    answer = capture_screen("full", source, {folder});
  });
  worker.join();
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& result = answer.value();
  EXPECT_EQ(result["width"], 1600);
  EXPECT_EQ(result["height"], 1000);

  const fs::path path = result["path"].get<std::string>();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(result["sizeBytes"], bytes.size());
  EXPECT_EQ(result["sha256"], sha256_hex(bytes));

  const auto image = decode_png_file(path);
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image.value().channels, 3u);
  // The pixel at column 800, row 500 starts at (500 * 1600 + 800) * 3 = 2402400. Its three samples
  // must be the bytes of 0x336699 in red, green, blue order, which would show swapped channels.
  const std::uint8_t* middle = &image.value().samples[(500 * 1600 + 800) * 3];
  EXPECT_EQ(middle[0], 0x33);
  EXPECT_EQ(middle[1], 0x66);
  EXPECT_EQ(middle[2], 0x99);
  fs::remove_all(folder);
  xcb_disconnect(painter);
}

TEST(X11Capture, WithoutADisplayTheCaptureFailsAndLeavesNoFile) {
  const fs::path folder = fs::temp_directory_path() / ("orv-x11-none-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":9999", 1);
  // Made after DISPLAY has changed, so it meets the unreachable display whether it connects when
  // constructed or when grabbing.
  X11ScreenSource source;
  const auto answer = screenshot_answer(capture_screen("screen", source, {folder}));
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(answer.dump(), R"({"error":"Screenshot failed","ok":false})");
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orv::screenshot
