// Reading and checking a video BIOS ROM image.
#include "pc/rom_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "process/fatal.h"

namespace pc {

namespace {

// What a file that is not a regular one is, for the message that refuses it.
const char* file_type(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& file, std::string& why) {
  return check_video_rom(file, file.size(), why);
}

std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& start, uint64_t file_size,
                                     std::string& why) {
  if (start.size() < 3 || start[0] != 0x55 || start[1] != 0xAA) {
    why = "no option ROM signature (55h AAh)";
    return {};
  }
  const size_t size = size_t{start[2]} * 512;
  if (size == 0 || size > start.size() || file_size > kRomAreaSize) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "bad size: the header declares %zu bytes, the file holds %llu (at most %u fit)",
                  size, static_cast<unsigned long long>(file_size), kRomAreaSize);
    why = text;
    return {};
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + start[i]);
  if (sum != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "bad checksum: the bytes sum to %02Xh, not 00h", sum);
    why = text;
    return {};
  }
  return {start.begin(), start.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<uint8_t> read_video_rom(const std::string& path) {
  // Opened without waiting (a FIFO with no writer would hold the PC for ever) and looked
  // at before anything is read: only a regular file is an image.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    process::fatal_setting("cannot read the video BIOS ROM image '%s': %s", path.c_str(),
                           std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode)) {
      process::fatal_setting("cannot read the video BIOS ROM image '%s': %s", path.c_str(),
                             std::strerror(EISDIR));
    }
    process::fatal_setting("cannot read the video BIOS ROM image '%s': %s, not a regular file",
                           path.c_str(), file_type(st.st_mode));
  }
  // One byte past the ROM area tells a file too large to be an option ROM.
  std::vector<uint8_t> image(kRomAreaSize + 1);
  size_t got = 0;
  while (got < image.size()) {
    const ssize_t n = read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      process::fatal_setting("cannot read the video BIOS ROM image '%s': %s", path.c_str(),
                             std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  image.resize(got);
  std::string why;
  image = check_video_rom(image, std::max<uint64_t>(got, static_cast<uint64_t>(st.st_size)), why);
  if (image.empty()) {
    process::fatal_setting("'%s' is not a video BIOS ROM image: %s", path.c_str(), why.c_str());
  }
  return image;
}

}  // namespace pc
