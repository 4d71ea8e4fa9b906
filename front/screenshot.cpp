// Screenshots as PNGs of the card's picture as every front-end shows it, each written into
// a file created for it alone (O_EXCL) and removed again if writing fails.
#include "front/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pixels/png_write.h"
#include "pixels/xrgb8888.h"
#include "process/own_lines.h"

namespace front {

namespace {

constexpr int kMostTries = 100000;  // lightning-0001.png to lightning-100000.png

// A new file of its own in `folder`: the first free lightning-NNNN.png from `next` on.
int create_free(const std::string& folder, int& next, std::string& name, std::string& error) {
  for (int tries = 0; tries < kMostTries; ++tries, ++next) {
    char number[32];
    std::snprintf(number, sizeof number, "lightning-%04d.png", next);
    const std::string candidate = folder.empty() ? number : folder + "/" + number;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = candidate;
      ++next;
      return fd;
    }
    if (errno != EEXIST) {
      error = candidate + ": " + std::strerror(errno);
      return -1;
    }
  }
  error = "every name from lightning-0001.png on is taken";
  return -1;
}

}  // namespace

bool screenshots_built_in() { return true; }

std::string write_screenshot(const pc::Scanout& scanout, int& next, std::string& error,
                             const std::string& folder) {
  std::vector<uint32_t> pixels;
  pixels::to_xrgb8888(scanout, pixels);
  std::string name;
  const int fd = create_free(folder, next, name, error);
  if (fd < 0) return "";
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    error = name + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return "";
  }
  std::vector<uint8_t> row;
  std::string message;
  const bool written =
      pixels::write_png(out, scanout.width, scanout.height, pixels.data(), 1, row, message);
  const bool flushed = written && std::fflush(out) == 0;  // a full disk shows here
  const int flush_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (flushed && closed) return name;
  error = name + ": " + (!written ? message : std::strerror(flushed ? errno : flush_errno));
  ::unlink(name.c_str());
  return "";
}

void take_screenshot(const pc::VideoCard& card, int& next, const std::string& folder) {
  const pc::Scanout scanout = card.scanout();
  process::begin_own_line();
  if (scanout.console) {
    std::fputs("pc: no screenshot: the screen is in text mode, there is no picture to take\n",
               stderr);
    return;
  }
  std::string error;
  const std::string name = write_screenshot(scanout, next, error, folder);
  if (name.empty()) {
    std::fprintf(stderr, "pc: no screenshot (%s)\n", error.c_str());
  } else {
    std::fprintf(stderr, "pc: screenshot %s (%dx%d, the picture at 1x)\n", name.c_str(),
                 scanout.width, scanout.height);
  }
}

}  // namespace front
