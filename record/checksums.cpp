// A frame's checksum line.
#include "record/checksums.h"

#include <bit>
#include <cstdio>

#include "record/crc32.h"

// The checksum is of the scan-out's bytes as little-endian RGB565, which is how the card
// holds them on this kind of processor.
static_assert(std::endian::native == std::endian::little);

namespace record {

std::string checksum_line(const Frame& frame) {
  const std::span<const uint8_t> bytes = frame.scanout.bytes();
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%llu %lu %08lx\n",
                              static_cast<unsigned long long>(frame.index),
                              static_cast<unsigned long>(frame.pause_ms),
                              static_cast<unsigned long>(crc32(0, bytes.data(), bytes.size())));
  return std::string(line, static_cast<size_t>(n));
}

}  // namespace record
