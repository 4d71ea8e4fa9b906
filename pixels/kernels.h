// The card's pixels as a web page's canvas takes them (red, green, blue and an opaque alpha
// byte per pixel, in that order in memory), and the comparison of two pictures' bytes: the
// loops a page runs for every picture, each with a vector build where the browser has one
// (kernel_loops.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pixels {

static_assert(std::endian::native == std::endian::little, "a pixel's bytes are its word's");

// The RGBA word of an XRGB8888 pixel: red in the low byte, alpha in the high one.
constexpr uint32_t rgba_of_xrgb(uint32_t xrgb) {
  return 0xFF000000u | (xrgb & 0xFFu) << 16 | (xrgb & 0xFF00u) | (xrgb >> 16 & 0xFFu);
}

// `count` pixels of the 16-bit mode (RGB565) as RGBA words.
void rgb565_to_rgba8888(const uint16_t* from, uint32_t* to, size_t count);

// Whether the `size` bytes at `a` and at `b` are the same.
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t size);

// Whether the vector build runs them (in a browser that has WebAssembly SIMD).
bool vector_kernels();

}  // namespace pixels
