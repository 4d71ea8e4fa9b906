// The CRC-32 under the folding of record/crc32.cpp: one file a library, each compiled when
// the build found its library (libdeflate's, zlib's), and a table of its own always.
// record/crc32.cpp takes the fastest the build has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start), each way.
uint32_t libdeflate_crc32_of(uint32_t crc, const void* data, size_t size);
uint32_t zlib_crc32_of(uint32_t crc, const void* data, size_t size);
uint32_t table_crc32(uint32_t crc, const void* data, size_t size);

}  // namespace record
