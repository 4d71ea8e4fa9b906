// The CRC-32 against its check value and the definition, bit by bit: every length around
// the sizes where the way it is computed changes, at every alignment, from several starting
// values, and a frame's worth.
#include "record/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

uint32_t bitwise_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

TEST(Crc32Test, IsTheDefinitionsForEveryLengthAlignmentAndStart) {
  std::vector<uint8_t> bytes(153600 + 64);
  uint32_t seed = 1;
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  EXPECT_EQ(record::crc32(0, "123456789", 9), 0xCBF43926u);  // the usual check value
  EXPECT_EQ(record::crc32(0, nullptr, 0), 0u);
  for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    for (size_t offset = 0; offset < 4; ++offset) {
      for (size_t size = 0; size <= 700; ++size) {
        ASSERT_EQ(record::crc32(start, bytes.data() + offset, size),
                  bitwise_crc32(start, bytes.data() + offset, size))
            << "start " << start << ", offset " << offset << ", size " << size;
      }
    }
  }
  for (const size_t size : {size_t{4096}, size_t{153600}, size_t{153600 + 63}}) {
    EXPECT_EQ(record::crc32(7, bytes.data() + 1, size), bitwise_crc32(7, bytes.data() + 1, size))
        << "size " << size;
  }
  // Continuing from a part's CRC is the CRC of the whole.
  EXPECT_EQ(record::crc32(record::crc32(0, bytes.data(), 1000), bytes.data() + 1000, 5000),
            record::crc32(0, bytes.data(), 6000));
}

// Every way the build has, forced one at a time whichever the processor would pick: the
// folding (where this processor can), over lengths that leave it a tail of every size,
// and each library on its own.
TEST(Crc32Test, EveryWayIsTheDefinition) {
  std::vector<uint8_t> bytes(4096 + 64);
  uint32_t seed = 7;
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::vector<record::Crc32Way> ways = record::crc32_ways();
  std::string names;
  for (const record::Crc32Way& way : ways) {
    names += std::string(names.empty() ? "" : ", ") + way.name;
    for (size_t size = 0; size <= 1100; size += (size < 600 ? 1 : 7)) {
      const size_t offset = size % 5;
      ASSERT_EQ(way.crc32(0x12345678u, bytes.data() + offset, size),
                bitwise_crc32(0x12345678u, bytes.data() + offset, size))
          << way.name << ", size " << size;
    }
    EXPECT_EQ(way.crc32(0, bytes.data(), 4096 + 63), bitwise_crc32(0, bytes.data(), 4096 + 63))
        << way.name;
  }
  std::printf("[   NOTE   ] ways held against the definition: %s\n", names.c_str());
}

TEST(Crc32Test, IsTheCrc32OfZlibAndPng) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(record::crc32(0, bytes, check.size()), 0xCBF43926u);
  EXPECT_EQ(record::crc32(record::crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
  EXPECT_EQ(record::crc32(0, nullptr, 0), 0u);
}

}  // namespace
