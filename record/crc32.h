// The CRC-32 of zlib, gzip and PNG, as fast as this processor computes it: on x86-64 folded
// by carry-less multiplication, in 512-bit lanes where it has AVX-512 and VPCLMULQDQ, else in
// 128-bit lanes where it has PCLMULQDQ, else by a table of its own; elsewhere by libdeflate
// when the build has it, else by zlib, else by the table. Every way gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
uint32_t crc32(uint32_t crc, const void* data, size_t size);

// Whether crc32() folds on this processor in 512-bit lanes, and whether in 128-bit ones.
bool crc32_folds();
bool crc32_folds_narrow();

// Each way this build has of computing it on this processor, for the tests that hold every
// one against the definition: "folded" (crc32() itself where the processor folds in 512-bit
// lanes), "folded narrow" (in 128-bit lanes, where it can), each with the rest of a buffer
// by the table, and "libdeflate", "zlib" and "table" alone. In a file of its
// own (crc32_ways.cpp), so that a program, which takes only the fastest, links no other
// library.
struct Crc32Way {
  const char* name;
  uint32_t (*crc32)(uint32_t crc, const void* data, size_t size);
};
std::vector<Crc32Way> crc32_ways();

}  // namespace record
