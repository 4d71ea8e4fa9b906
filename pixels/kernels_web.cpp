// The page's loops in a browser: its small vector module (web/simd_kernel.cpp) where the
// browser has WebAssembly SIMD and the page offers it, sharing this module's memory; else
// the same loops here, without vector instructions. Under Node.js (the PC's tests) there
// is no page, and the loops are these.
#include <emscripten.h>

#include "pixels/kernel_loops.h"
#include "pixels/kernels.h"

// The page's vector module instantiated over this module's memory: whether it is there.
EM_JS(int, pixels_page_kernel, (), {
  return Module.page && Module.page.useKernel && Module.page.useKernel(wasmMemory) ? 1 : 0;
});
EM_JS(int, pixels_kernel_same, (const uint8_t* a, const uint8_t* b, size_t size),
      { return Module.page.kernel.same(a, b, size); });
EM_JS(void, pixels_kernel_rgba, (const uint16_t* from, uint32_t* to, size_t count),
      { Module.page.kernel.rgba(from, to, count); });

namespace pixels {

bool vector_kernels() {
  static const bool offered = pixels_page_kernel() != 0;  // asked once, when first needed
  return offered;
}

void rgb565_to_rgba8888(const uint16_t* from, uint32_t* to, size_t count) {
  if (vector_kernels()) {
    pixels_kernel_rgba(from, to, count);
  } else {
    rgb565_to_rgba8888_loop(from, to, count);
  }
}

bool same_bytes(const uint8_t* a, const uint8_t* b, size_t size) {
  return vector_kernels() ? pixels_kernel_same(a, b, size) != 0 : same_bytes_loop(a, b, size);
}

}  // namespace pixels
