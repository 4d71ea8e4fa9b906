// A build without libdeflate has no CRC-32 of its.
#include "record/crc32_library.h"

namespace record {

extern const Crc32Function kLibdeflateCrc32 = nullptr;

}  // namespace record
