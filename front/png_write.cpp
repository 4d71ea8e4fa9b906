// The PNG writer over libpng's own interface, its errors taken by a long jump.
#include "front/png_write.h"

#include <png.h>

#include <csetjmp>

namespace front {

namespace {

// libpng reports errors by a long jump back to write_png(); the message is kept first.
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

}  // namespace

// Between setjmp and the long jump only trivially destructible values live here.
bool write_png(FILE* out, int width, int height, const uint32_t* pixels, int scale,
               std::vector<uint8_t>& row, std::string& message) {
  const size_t row_pixels = static_cast<size_t>(width) * scale;
  row.resize(row_pixels * 3);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_failed, png_warned);
  if (png == nullptr) {
    message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) message = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(row_pixels),
               static_cast<png_uint_32>(height) * scale, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_byte* to = row.data();
    for (const uint32_t* p = pixels + static_cast<size_t>(y) * width; p != pixels + (y + 1) * width;
         ++p) {
      for (int k = 0; k < scale; ++k) {
        *to++ = static_cast<png_byte>(*p >> 16);
        *to++ = static_cast<png_byte>(*p >> 8);
        *to++ = static_cast<png_byte>(*p);
      }
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace front
