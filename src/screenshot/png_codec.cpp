/*
 * Converts between Image and PNG with libpng's simplified interface, reading from a path and
 * writing to memory or to a stdio stream. A SimpleImage wraps the library's control structure in
 * each function, so its state is freed on each return and its message becomes the failure text.
 * Both writers check the Image with valid() before libpng sees its pixels.
 */
#include "screenshot/png_codec.h"

#include <png.h>

#include <string>

namespace orv::screenshot {
namespace {

// The default case stands for 4 channels, because valid() has already refused anything outside 1
// to 4.
png_uint_32 format_for(std::uint32_t channels) {
  switch (channels) {
    case 1: return PNG_FORMAT_GRAY;
    case 2: return PNG_FORMAT_GA;
    case 3: return PNG_FORMAT_RGB;
    default: return PNG_FORMAT_RGBA;
  }
}

struct SimpleImage {
  png_image image{};
  SimpleImage() { image.version = PNG_IMAGE_VERSION; }
  // Needed for the early returns between begin_read and finish_read, where libpng still holds the
  // open file and its read state.
  ~SimpleImage() { png_image_free(&image); }
  SimpleImage(const SimpleImage&) = delete;
  SimpleImage& operator=(const SimpleImage&) = delete;
  Failure failure() const { return fail(image.message[0] ? std::string(image.message) : "PNG error"); }
};

// libpng receives a bare pointer without a length, so a short samples buffer would be read past
// its end.
bool valid(const Image& image) {
  return image.width > 0 && image.height > 0 && image.channels >= 1 && image.channels <= 4 &&
         image.samples.size() == std::size_t{image.height} * image.row_bytes();
}

}  // namespace

Result<Image> decode_png_file(const std::filesystem::path& path, std::uint64_t budgetBytes) {
  SimpleImage png;
  if (!png_image_begin_read_from_file(&png.image, path.c_str())) return png.failure();
  // Eight bits per sample, no colour map, in the file's own channel layout.
  png.image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP);
  Image image;
  image.width = png.image.width;
  image.height = png.image.height;
  // Counted after the flags are cleared: a palette file would otherwise count as one channel.
  image.channels = PNG_IMAGE_SAMPLE_CHANNELS(png.image.format);
  // PNG sides are below 2^31, so this product fits 64 bits even with 4 channels. A 7680 x 4320
  // RGBA picture needs 132710400 bytes and passes the default limit. The test precedes resize, so
  // a header claiming a huge picture allocates nothing.
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * image.channels;
  if (needed > budgetBytes)
    return fail("image exceeds the decoding memory limit of " + std::to_string(budgetBytes) + " bytes");
  image.samples.resize(static_cast<std::size_t>(needed));
  if (!png_image_finish_read(&png.image, nullptr, image.samples.data(), 0, nullptr)) return png.failure();
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (!valid(image)) return fail("invalid image for PNG encoding");
  SimpleImage png;
  png.image.width = image.width;
  png.image.height = image.height;
  png.image.format = format_for(image.channels);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size; the second call writes the bytes.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.samples.data(), 0, nullptr)) return png.failure();
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, image.samples.data(), 0, nullptr))
    return png.failure();
  bytes.resize(size);
  return bytes;
}

Result<void> write_png(const Image& image, std::FILE* file, bool fast) {
  if (!valid(image)) return fail("invalid image for PNG encoding");
  SimpleImage png;
  png.image.width = image.width;
  png.image.height = image.height;
  png.image.format = format_for(image.channels);
  if (fast) png.image.flags |= PNG_IMAGE_FLAG_FAST;
  if (!png_image_write_to_stdio(&png.image, file, 0, image.samples.data(), 0, nullptr)) return png.failure();
  return {};
}

}  // namespace orv::screenshot
