// Screenshots over libpng: 8-bit RGB rows from the card's picture as every front-end shows
// it, written into a file created for it alone (O_EXCL), removed again if writing fails.
#include "front/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace front {

namespace {

constexpr int kMostTries = 100000;  // lightning-0001.png to lightning-100000.png

// libpng reports errors by a long jump back to write_rgb_png(); the message is kept first.
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// `pixels` (XRGB8888, width x height) as an 8-bit RGB PNG. Between setjmp and the long
// jump only trivially destructible values live here.
bool write_rgb_png(FILE* out, int width, int height, const uint32_t* pixels,
                   std::vector<png_byte>& row, std::string& message) {
  row.resize(static_cast<size_t>(width) * 3);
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<png_byte>(from[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(from[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(from[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A new file of its own: the first free lightning-NNNN.png from `next` on.
int create_free(int& next, std::string& name, std::string& error) {
  for (int tries = 0; tries < kMostTries; ++tries, ++next) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "lightning-%04d.png", next);
    const int fd = ::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = candidate;
      ++next;
      return fd;
    }
    if (errno != EEXIST) {
      error = std::string(candidate) + ": " + std::strerror(errno);
      return -1;
    }
  }
  error = "every name from lightning-0001.png on is taken";
  return -1;
}

}  // namespace

bool screenshots_built_in() { return true; }

std::string write_screenshot(const pc::Scanout& scanout, int& next, std::string& error) {
  std::vector<uint32_t> pixels;
  pc::to_xrgb8888(scanout, pixels);
  std::string name;
  const int fd = create_free(next, name, error);
  if (fd < 0) return "";
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    error = name + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return "";
  }
  std::vector<png_byte> row;
  std::string message;
  const bool written =
      write_rgb_png(out, scanout.width, scanout.height, pixels.data(), row, message);
  const bool flushed = written && std::fflush(out) == 0;  // a full disk shows here
  const int flush_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (flushed && closed) return name;
  error = name + ": " + (!written ? message : std::strerror(flushed ? errno : flush_errno));
  ::unlink(name.c_str());
  return "";
}

void take_screenshot(const pc::VideoCard& card, int& next) {
  const pc::Scanout scanout = card.scanout();
  if (scanout.console) {
    std::fputs("pc: no screenshot: the screen is in text mode, there is no picture to take\n",
               stderr);
    return;
  }
  std::string error;
  const std::string name = write_screenshot(scanout, next, error);
  if (name.empty()) {
    std::fprintf(stderr, "pc: no screenshot (%s)\n", error.c_str());
  } else {
    std::fprintf(stderr, "pc: screenshot %s (%dx%d, the picture at 1x)\n", name.c_str(),
                 scanout.width, scanout.height);
  }
}

}  // namespace front
