// A build without zlib has no CRC-32 of its.
#include "record/crc32_library.h"

namespace record {

extern const Crc32Function kZlibCrc32 = nullptr;

}  // namespace record
