// The page's loops natively: the compiler's vector code for the processor it builds for.
#include "pixels/kernels.h"

#include "pixels/kernel_loops.h"

namespace pixels {

void rgb565_to_rgba8888(const uint16_t* from, uint32_t* to, size_t count) {
  rgb565_to_rgba8888_loop(from, to, count);
}

bool same_bytes(const uint8_t* a, const uint8_t* b, size_t size) {
  return same_bytes_loop(a, b, size);
}

bool vector_kernels() { return false; }

}  // namespace pixels
