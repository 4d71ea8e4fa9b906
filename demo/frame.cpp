// Packing a work frame into RGB565 and copying the result to the frame buffer.
#include "demo/frame.h"

#include <string.h>

void pack_rgb565(const WorkFrame* work, ScreenFrame* screen) {
  // One branch-free pass of shifts and masks, which the compiler turns into vector code. Red and
  // green come from the upper 16 bits of the pixel, where red already sits at the top, and blue
  // from the lower 16. The halves are read as 16-bit words in the processor's (little-endian)
  // byte order: the vector code then loads them apart instead of narrowing each 32-bit pixel,
  // which costs a third of the pass.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(work->pixel);
  for (int32_t i = 0; i < kFramePixels; i++) {
    uint16_t lower, upper;  // bits 0-15 and 16-31
    memcpy(&lower, bytes + 4 * i, 2);
    memcpy(&upper, bytes + 4 * i + 2, 2);
    screen->pixel[i] =
        static_cast<uint16_t>((upper & 0xF800u) | ((upper & 0x00FCu) << 3) | (lower >> 11));
  }
}

void present_frame(const ScreenFrame* screen, void* frame_buffer) {
  // Whole 32-bit words, in increasing address order. The words travel through memcpy because
  // the two sides are typed as 16-bit pixels and untyped memory; the compiler may merge the
  // moves into wider ones. Unrolled, the loop runs as fast as a library copy wherever it lands
  // in the code: a body of a single vector move runs at half speed on some processors when it
  // straddles a 64-byte fetch boundary.
  const unsigned char* from = reinterpret_cast<const unsigned char*>(screen->pixel);
  unsigned char* to = static_cast<unsigned char*>(frame_buffer);
#pragma GCC unroll 8
  for (int32_t i = 0; i < kScreenFrameBytes / 4; i++) {
    uint32_t word;
    memcpy(&word, from + 4 * i, 4);
    memcpy(to + 4 * i, &word, 4);
  }
}
