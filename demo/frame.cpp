// Packing a work frame into RGB565 and copying the result to the frame buffer.
#include "demo/frame.h"

#include <string.h>

void pack_rgb565(const WorkFrame* work, ScreenFrame* screen) {
  // One pass of shifts and masks with no branches, so the compiler turns it into vector code:
  // red bits 27-31 go to 11-15, green bits 18-23 to 5-10, blue bits 11-15 to 0-4.
  for (int32_t i = 0; i < kFramePixels; i++) {
    uint32_t p = work->pixel[i];
    screen->pixel[i] = static_cast<uint16_t>(((p >> 16) & 0xF800u) | ((p >> 13) & 0x07E0u) |
                                             ((p >> 11) & 0x001Fu));
  }
}

void present_frame(const ScreenFrame* screen, void* frame_buffer) {
  // Whole 32-bit words, in increasing address order. The words travel through memcpy because
  // the two sides are typed as 16-bit pixels and untyped memory; the compiler is free to merge
  // the moves into wider ones.
  const unsigned char* from = reinterpret_cast<const unsigned char*>(screen->pixel);
  unsigned char* to = static_cast<unsigned char*>(frame_buffer);
  for (int32_t i = 0; i < kScreenFrameBytes / 4; i++) {
    uint32_t word;
    memcpy(&word, from + 4 * i, 4);
    memcpy(to + 4 * i, &word, 4);
  }
}
