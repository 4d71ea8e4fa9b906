// The card's pixel formats turned into XRGB8888, what every front-end shows and every
// output writes: 8 bits a pixel through the palette, 15, 16, 24 and 32 bits, each by one
// loop built for the processor's widest vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/video_card.h"

namespace pixels {

using pc::Scanout;

// One converter for every front-end: 5- and 6-bit channels and 6-bit DAC values widened
// to 8 bits by bit replication. `out` receives width × height pixels (empty for console).
void to_xrgb8888(const Scanout& scanout, std::vector<uint32_t>& out);
// The `count` pixels from pixel `first` (row after row) into `out`, for a writer that
// places the rows itself (an encoder's own picture buffer); pixels the scan-out lacks are
// black.
void to_xrgb8888(const Scanout& scanout, size_t first, size_t count, uint32_t* out);
// One pixel of the 16- and 15-bit modes as those converters give it, for a writer that
// looks at a pixel's value alone (an encoder's palette of the frame's colours).
constexpr uint32_t xrgb_of_rgb565(uint16_t v) {
  const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
constexpr uint32_t xrgb_of_rgb555(uint16_t v) {
  const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}
// An 8-bit scan-out's palette as XRGB8888, entry by entry.
void xrgb_palette(const Scanout& scanout, std::array<uint32_t, 256>& lookup);

}  // namespace pixels
