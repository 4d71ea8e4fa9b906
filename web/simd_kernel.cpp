// The page's vector module: the loops of pixels/kernel_loops.h built with WebAssembly SIMD,
// a module of its own that the page instantiates over the main module's memory where the
// browser validates it. It has no data, no stack and no imports but that memory, so that it
// writes nothing but what it is asked to.
#include "pixels/kernel_loops.h"

extern "C" {

void rgba(const uint16_t* from, uint32_t* to, size_t count) {
  pixels::rgb565_to_rgba8888_loop(from, to, count);
}

int same(const uint8_t* a, const uint8_t* b, size_t size) {
  return pixels::same_bytes_loop(a, b, size) ? 1 : 0;
}

}  // extern "C"
