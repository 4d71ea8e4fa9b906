// The two loops a web page runs for every picture, written once: the build of the page's
// module has them without vector instructions, which every browser runs, and the page's
// small vector module (web/simd_kernel.cpp) with WebAssembly's, where the browser has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixels {

// Whether `a` and `b`, `size` bytes each, are the same: 64 bytes at a time as eight 64-bit
// words told apart by one test (vector code where the compiler may, never byte by byte as
// a browser's C library compares).
inline bool same_bytes_loop(const uint8_t* a, const uint8_t* b, size_t size) {
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    uint64_t differ = 0;
    for (size_t k = 0; k < kBlock; k += 8) {
      uint64_t x, y;
      __builtin_memcpy(&x, a + i + k, 8);
      __builtin_memcpy(&y, b + i + k, 8);
      differ |= x ^ y;
    }
    if (differ != 0) return false;
  }
  for (; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// RGB565 pixels as a canvas's RGBA words (red in the low byte, alpha in the high one), each
// channel widened as to_xrgb8888 widens it: red and green make the word's low 16 bits, blue
// and alpha its high ones, each half in 16-bit lanes.
inline void rgb565_to_rgba8888_loop(const uint16_t* __restrict from, uint32_t* __restrict to,
                                    size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = from[i];
    const auto red = static_cast<uint16_t>(((v >> 8) & 0xF8) | (v >> 13));
    const auto green = static_cast<uint16_t>(((v << 5) & 0xFC00) | ((v >> 1) & 0x0300));
    const auto blue = static_cast<uint16_t>(((v << 3) & 0xF8) | ((v >> 2) & 0x07) | 0xFF00);
    to[i] = (uint32_t{blue} << 16) | static_cast<uint16_t>(red | green);
  }
}

}  // namespace pixels
