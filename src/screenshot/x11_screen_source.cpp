/*
 * Reads the X11 root window through a fresh xcb connection and converts it to an 8-bit RGB Image.
 * grab() first checks that the screen's visual and pixel size are ones it can unpack, then fetches
 * the whole window in one request and checks the reply's size before touching its bytes. Each
 * pixel is assembled into an integer, from which three Channel objects extract the colours.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "screenshot/screen_source.h"

namespace orv::screenshot {
namespace {

// xcb_connect returns an object even when connecting fails, and that one must be disconnected too.
struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The result points into the connection's setup data, so it is valid only while the connection is
// open.
const xcb_visualtype_t* find_visual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == id) return visuals.data;
  }
  return nullptr;
}

// Depth and storage size differ: depth 24 is commonly stored in 32 bits. The 0 for an unlisted
// depth is refused by grab().
std::uint8_t bits_per_pixel_of(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  return 0;
}

// Scales one colour field, given by its mask, to 0..255.
struct Channel {
  // The loop shifts the parameter, which hides the member of the same name, so the member keeps
  // the full mask. Mask 0xf800 gives shift 11 and maximum 31.
  explicit Channel(std::uint32_t mask) : mask(mask) {
    while (mask != 0 && (mask & 1u) == 0) {
      mask >>= 1;
      ++shift;
    }
    maximum = mask;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (maximum == 0) return 0;
    // Adding half the maximum rounds to nearest: with maximum 31, field value 16 gives (4080 + 15)
    // / 31 = 132 and 31 gives 255.
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255u + maximum / 2) / maximum);
  }
  std::uint32_t mask;
  std::uint32_t shift = 0;
  std::uint32_t maximum = 0;
};

}  // namespace

Result<Image> X11ScreenSource::grab() {
  int screenNumber = 0;
  Connection connection(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(connection.get())) return fail("cannot connect to the X display");
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  auto screens = xcb_setup_roots_iterator(setup);
  // screenNumber is the default screen named by the display string; the iterator has to be stepped
  // to it.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return fail("no X screen");
  const xcb_screen_t* screen = screens.data;

  const xcb_visualtype_t* visual = find_visual(screen, screen->root_visual);
  const std::uint8_t bitsPerPixel = bits_per_pixel_of(setup, screen->root_depth);
  // Only these two visual classes describe colours by masks, which Channel depends on.
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
      (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
    return fail("unsupported X visual");

  const std::uint32_t width = screen->width_in_pixels;
  const std::uint32_t height = screen->height_in_pixels;
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply(xcb_get_image_reply(
      connection.get(),
      xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, ~0u), &error));
  // The error is allocated by xcb for the caller to free; it is null on success, which free
  // accepts.
  std::free(error);
  if (!reply) return fail("X GetImage failed");

  const std::uint8_t* data = xcb_get_image_data(reply.get());
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  const std::size_t bytesPerPixel = bitsPerPixel / 8;
  // Taken from the reply because the server pads rows: 1366 pixels of 3 bytes are 4098 bytes, but
  // 4100 with 32-bit padding.
  const std::size_t stride = height > 0 ? length / height : 0;
  // Keeps the loops below inside the reply's data, as each row is read for width * bytesPerPixel
  // bytes.
  if (width == 0 || height == 0 || stride < width * bytesPerPixel) return fail("X image has an unexpected size");

  const bool littleEndian = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  Image image{width, height, 3, {}};
  image.samples.resize(std::size_t{height} * image.row_bytes());
  std::uint8_t* out = image.samples.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data + y * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * bytesPerPixel;
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < bytesPerPixel; ++b) {
        // Takes the most significant byte first, whatever the server's order: the bytes 11 22 33
        // become 0x332211 when the least significant comes first, else 0x112233. The host's own
        // byte order plays no part.
        const std::size_t index = littleEndian ? bytesPerPixel - 1 - b : b;
        pixel = (pixel << 8) | p[index];
      }
      *out++ = red(pixel);
      *out++ = green(pixel);
      *out++ = blue(pixel);
    }
  }
  return image;
}

}  // namespace orv::screenshot
