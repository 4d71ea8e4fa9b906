// Reading and checking a video BIOS ROM image.
#include "pc/rom_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/fatal.h"

namespace pc {

std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& file, std::string& why) {
  if (file.size() < 3 || file[0] != 0x55 || file[1] != 0xAA) {
    why = "no option ROM signature (55h AAh)";
    return {};
  }
  const size_t size = size_t{file[2]} * 512;
  if (size == 0 || size > file.size() || file.size() > kRomAreaSize) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "bad size: the header declares %zu bytes, the file holds %zu (at most %u fit)",
                  size, file.size(), kRomAreaSize);
    why = text;
    return {};
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + file[i]);
  if (sum != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "bad checksum: the bytes sum to %02Xh, not 00h", sum);
    why = text;
    return {};
  }
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<uint8_t> read_video_rom(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    fatal_setting("cannot read the video BIOS ROM image '%s': %s", path.c_str(),
                  std::strerror(errno));
  }
  // One byte past the ROM area tells a file too large to be an option ROM.
  std::vector<uint8_t> image(kRomAreaSize + 1);
  errno = 0;
  image.resize(std::fread(image.data(), 1, image.size(), file));
  const int read_error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (read_error != 0) {
    fatal_setting("cannot read the video BIOS ROM image '%s': %s", path.c_str(),
                  std::strerror(read_error));
  }
  std::string why;
  image = check_video_rom(image, why);
  if (image.empty()) {
    fatal_setting("'%s' is not a video BIOS ROM image: %s", path.c_str(), why.c_str());
  }
  return image;
}

}  // namespace pc
