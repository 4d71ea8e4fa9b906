// A video BIOS ROM image as the PC's start-up takes one from a file: an option ROM for the
// option ROM area at C0000h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The option ROM area a video BIOS image may fill.
inline constexpr uint32_t kRomAreaSize = 0x20000;

// An option ROM image as the PC's start-up accepts one: the signature 55h AAh, a size byte
// (in 512-byte blocks) that is not zero and that the file covers, a file no larger than
// the option ROM area, and a zero byte sum over the declared size. Answers the declared
// bytes, or an empty image with the reason in `why`.
std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& file, std::string& why);
// The same for a file of `file_size` bytes of which `start` holds the first ones (at least
// one byte past the ROM area when it has them).
std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& start, uint64_t file_size,
                                     std::string& why);

// The checked image in the regular file at `path`. A file that cannot be read, is not a
// regular one (a FIFO, a device), or holds no image, is a configuration the PC cannot be
// built from: it stops with the reason (fatal_setting).
std::vector<uint8_t> read_video_rom(const std::string& path);

}  // namespace pc
