// Copying a rectangular image of 32-bit pixels into a work frame, clipped to the frame.
#pragma once

#include <stdint.h>

// Copies the `width` x `height` image at `source` (row-major, rows `width` pixels apart) into
// the 320 x 240 work frame at `destination`, with its top-left pixel at column `x`, row `y`.
// Whatever falls outside the frame is neither written nor read; any arguments are accepted.
void blit_clipped(int32_t x, int32_t y, int32_t height, int32_t width, const uint32_t* source,
                  uint32_t* destination);
