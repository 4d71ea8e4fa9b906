// The CRC-32 by zlib.
#include <zlib.h>

#include "record/crc32_library.h"

namespace record {

namespace {

uint32_t zlib_crc32_of(uint32_t crc, const void* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace

extern const Crc32Function kZlibCrc32 = zlib_crc32_of;

}  // namespace record
