// The CRC-32 by libdeflate.
#include <libdeflate.h>

#include "record/crc32_library.h"

namespace record {

namespace {

uint32_t libdeflate_crc32_of(uint32_t crc, const void* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace

extern const Crc32Function kLibdeflateCrc32 = libdeflate_crc32_of;

}  // namespace record
