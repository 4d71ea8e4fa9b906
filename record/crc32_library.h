// The CRC-32 beside the folding of record/crc32.cpp: one part a library (libdeflate's,
// zlib's), null in its twin where the build did not find it, and a table of its own always.
// record/crc32.cpp takes the table under its folding on x86-64, and the fastest the build
// has elsewhere; the tests take every one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start), each way.
using Crc32Function = uint32_t (*)(uint32_t crc, const void* data, size_t size);
extern const Crc32Function kLibdeflateCrc32;  // null: the build has no libdeflate
extern const Crc32Function kZlibCrc32;        // null: the build has no zlib
uint32_t table_crc32(uint32_t crc, const void* data, size_t size);
// The folding in 128-bit lanes whatever the processor also has (where it has PCLMULQDQ, for
// buffers of 64 bytes or more; the rest as crc32() takes it).
uint32_t narrow_folding_crc32(uint32_t crc, const void* data, size_t size);

}  // namespace record
