/*
 * Encodes pictures as PNG files with 8 bits per sample. The public functions choose a pixel layout
 * and call WritePng, which opens the output, passes the stream to WritePngFile and removes the
 * output if that fails. WritePngFile takes over the stream and closes it on every path, so its
 * caller must not.
 */
#include "host/capture/image_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/capture/output_file.h"
#include "host/scaling/frame_pixels.h"

namespace host {

namespace {

enum class Pixels { kIndexed, kRgb, kRgba };

// One PNG write with libpng's error handling confined to this function.
bool WritePngFile(std::FILE* f, const std::string& path, int width, int height, Pixels kind,
                  const std::uint8_t* pixels, const std::array<pc::Rgb6, 256>* palette,
                  std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    errno = ENOMEM;
    error = "out of memory writing " + path;
    return false;
  }
  // Built before setjmp: a longjmp past the construction of a vector would skip its destructor.
  // The rows only point into the caller's pixels, which must outlive the write.
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  const bool indexed = kind == Pixels::kIndexed;
  // Rows are packed without padding: a width of 320 gives 320, 960 or 1280 bytes.
  const int stride = width * (indexed ? 1 : kind == Pixels::kRgb ? 3 : 4);
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels + y * stride);
  png_color plte[256];
  // An error in a libpng call below jumps back here, so locals used in this branch must not change
  // between setjmp and those calls.
  if (setjmp(png_jmpbuf(png))) {
    // Saved first, since the cleanup calls may overwrite errno.
    const int why = errno;  // of the write that failed
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = "error writing " + path + ": " + std::strerror(why);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               indexed                ? PNG_COLOR_TYPE_PALETTE
               : kind == Pixels::kRgb ? PNG_COLOR_TYPE_RGB
                                      : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    for (int i = 0; i < 256; ++i) {
      // The palette must not be null for indexed pixels. Its 6-bit components are widened because
      // PNG palette entries have 8 bits.
      const pc::Rgb6 c = (*palette)[static_cast<std::size_t>(i)];
      plte[i] = png_color{pc::Dac6To8(c.r), pc::Dac6To8(c.g), pc::Dac6To8(c.b)};
    }
    png_set_PLTE(png, info, plte, 256);
  }
  // Below zlib's usual level 6: faster, at the price of somewhat larger files.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // stdio may still hold buffered bytes, so a full disk can show up only now. The message is built
  // before fclose can change errno.
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    error = "error writing " + path + ": " + std::strerror(errno);
    std::fclose(f);
    return false;
  }
  // The stream is gone even when fclose fails, so it is not closed again.
  if (std::fclose(f) != 0) {
    error = "error writing " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A PNG that cannot be written whole is removed.
bool WritePng(const std::string& path, int width, int height, Pixels kind,
              const std::uint8_t* pixels, const std::array<pc::Rgb6, 256>* palette,
              std::string& error) {
  OutputIdentity identity;
  std::FILE* f = OpenOutputFile(path, identity, error);
  if (f == nullptr) return false;
  if (WritePngFile(f, path, width, height, kind, pixels, palette, error)) return true;
  // Runs after the stream is closed, and relies on the identity recorded at opening to leave
  // devices and replaced files alone.
  RemoveOutput(identity);
  return false;
}

}  // namespace

bool WriteFramePng(const std::string& path, const pc::Frame& frame, std::string& error) {
  if (frame.kind == pc::Frame::Kind::kGraphics) {
    return WritePng(path, frame.width, frame.height, Pixels::kIndexed, frame.indexed.data(),
                    &frame.palette, error);
  }
  // A text screen as the RGB of its dots.
  std::vector<std::uint8_t> rgb;
  FrameToRgb(frame, rgb);
  return WritePng(path, frame.width, frame.height, Pixels::kRgb, rgb.data(), nullptr, error);
}

bool WriteRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string& error) {
  return WritePng(path, width, height, Pixels::kRgb, rgb, nullptr, error);
}

bool WriteRgbaPng(const std::string& path, int width, int height, const std::uint8_t* rgba,
                  std::string& error) {
  return WritePng(path, width, height, Pixels::kRgba, rgba, nullptr, error);
}

}  // namespace host
