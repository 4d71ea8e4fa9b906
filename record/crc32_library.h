// The CRC-32 under the folding of record/crc32.cpp: one file a way, the build picks one
// (libdeflate's when it is found, else zlib's, else a table of its own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
uint32_t library_crc32(uint32_t crc, const void* data, size_t size);

}  // namespace record
