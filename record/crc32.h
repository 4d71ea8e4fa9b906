// The CRC-32 of zlib, gzip and PNG, as fast as this processor computes it: folded by
// carry-less multiplication where it has AVX-512 and VPCLMULQDQ, else by libdeflate when
// the build has it, else by zlib, else by a table of its own. Every way gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
uint32_t crc32(uint32_t crc, const void* data, size_t size);

}  // namespace record
