/*
 * Encodes a surface as an RGB PNG in memory and writes it out in one go, decodes a PNG file back
 * into a surface, and compares two surfaces pixel by pixel. Both directions pass through a packed
 * buffer of three bytes a pixel and an array of row pointers into it, which the public functions
 * own and the two libpng helpers read or fill. A libpng error arrives in a helper as a longjmp and
 * leaves it as false, which the public function turns into an error. The comparison works on the
 * surfaces directly, without libpng.
 */
#include "gdi/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/host_file.h"

namespace gdi {
namespace {

// libpng's own handlers print to stderr; ours only report the failure,
// which the callers turn into a result code.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

// libpng's output appended to the caller's string.
void append_png(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// The string has nothing to flush, but given no function libpng would fall back on its own, which
// expects a FILE.
void flush_png(png_structp) {}

// The libpng work of writing into `out`, kept free of C++ objects with
// destructors so that its error longjmp skips nothing. False on any libpng
// error.
bool encode(std::string& out, const Surface& surface, std::vector<png_bytep>& rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // The jump target must be set before any call that can fail, as on_png_error lands here; `info`
  // may still be null, which the destroy call accepts.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_png, flush_png);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width()),
               static_cast<png_uint_32>(surface.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The libpng work of reading into `pixels` (RGB bytes); false on error.
bool decode(FILE* file, std::vector<unsigned char>& pixels, std::vector<png_bytep>& rows,
            png_uint_32& width, png_uint_32& height) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // A refusal rather than an allocation the host cannot make.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) png_error(png, "size");
  // These conversions bring palette, grey, 16-bit and alpha images to 8-bit RGB;
  // png_read_update_info must follow them, so that the row size checked below is that of the
  // converted rows.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The buffer is sized for exactly three bytes a pixel, so another row size would make libpng
  // write past a row: a width of 240 must give 720.
  if (png_get_rowbytes(png, info) != width * 3) png_error(png, "layout");
  // libpng may longjmp out of the reads below, past any local with a
  // destructor: the buffers belong to the caller, so nothing leaks.
  pixels.resize(static_cast<size_t>(width) * height * 3);
  // The row pointers are taken only after `pixels` has its final size, since a later resize could
  // move the bytes.
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = pixels.data() + static_cast<size_t>(y) * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

kernel::Status write_png(const Surface& surface, const std::string& path) {
  if (surface.width() == 0 || surface.height() == 0)
    return kernel::Error(ERROR_INVALID_PARAMETER, "cannot write " + path + ": no pixels");
  // The size is computed in size_t, so that large dimensions do not overflow int.
  std::vector<unsigned char> bytes(static_cast<size_t>(surface.width()) * surface.height() * 3);
  std::vector<png_bytep> rows(surface.height());
  for (int y = 0; y < surface.height(); ++y) {
    unsigned char* out = bytes.data() + static_cast<size_t>(y) * surface.width() * 3;
    rows[y] = out;
    // A pixel is 0x00RRGGBB and PNG wants red first: 0xC08040 goes out as C0, 80, 40.
    const Pixel* in = surface.row(y);
    for (int x = 0; x < surface.width(); ++x) {
      *out++ = static_cast<unsigned char>(in[x] >> 16);
      *out++ = static_cast<unsigned char>(in[x] >> 8);
      *out++ = static_cast<unsigned char>(in[x]);
    }
  }
  std::string png;
  if (!encode(png, surface, rows))
    return kernel::Error(ERROR_WRITE_FAULT, "cannot write " + path + ": the PNG encoder failed");
  // Replaced whole, so a reader never sees half an image; as readable as
  // the device's other files.
  if (const kernel::Status written = kernel::write_file_atomically(path, png, 0644); !written)
    return written.error().within("cannot write " + path);
  return {};
}

kernel::Result<Surface> read_png(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return kernel::Error::from_errno(errno, "cannot open " + path);
  unsigned char signature[8] = {};
  // A file shorter than eight bytes fails here too, and libpng never sees it.
  const bool is_png = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
  std::vector<unsigned char> bytes;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  bool ok = false;
  if (is_png) {
    // decode does not tell libpng that the signature was consumed, so it must read the file from
    // the start.
    std::rewind(file);
    ok = decode(file, bytes, rows, width, height);
  }
  std::fclose(file);
  if (!ok) return kernel::Error(ERROR_BADDB, path + " is not a readable PNG");
  Surface surface(static_cast<int>(width), static_cast<int>(height));
  const unsigned char* in = bytes.data();
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x, in += 3)
      surface.set_pixel(x, y, (Pixel{in[0]} << 16) | (Pixel{in[1]} << 8) | in[2]);
  }
  return surface;
}

Comparison compare(const Surface& actual, const Surface& expected, int channel_tolerance,
                   size_t allowed_pixels) {
  Comparison result;
  // Without equal sizes the loop below would read outside the smaller surface; `differing` then
  // stays 0, so a caller must look at `matches`.
  result.same_size = actual.width() == expected.width() && actual.height() == expected.height();
  if (!result.same_size) {
    result.summary = "size " + std::to_string(actual.width()) + "x" +
                     std::to_string(actual.height()) + ", expected " +
                     std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    return result;
  }
  int first_x = -1, first_y = -1;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const Pixel a = actual.pixel(x, y), e = expected.pixel(x, y);
      // The largest of the three channel differences decides: 0x102030 against 0x102838 gives 8,
      // which counts at a tolerance of 7 but not at 8.
      int worst = 0;
      for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                         static_cast<int>((e >> shift) & 0xff)));
      // Differences within the tolerance are included, so the summary can show how close a passing
      // image came.
      result.worst_channel = std::max(result.worst_channel, worst);
      if (worst > channel_tolerance) {
        if (result.differing++ == 0) first_x = x, first_y = y;
      }
    }
  }
  result.matches = result.differing <= allowed_pixels;
  result.summary = std::to_string(result.differing) + " pixels differ by more than " +
                   std::to_string(channel_tolerance) + " (allowed " +
                   std::to_string(allowed_pixels) + "), worst channel difference " +
                   std::to_string(result.worst_channel);
  if (first_x >= 0)
    result.summary += ", first at " + std::to_string(first_x) + "," + std::to_string(first_y);
  return result;
}

}  // namespace gdi
