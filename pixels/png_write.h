// Writing a picture as a PNG (libpng), for the capture's frames and the window's screenshots
// alike: in a palette of its own colours, at the fewest bits a pixel they need, when it has
// at most 256, else as 8-bit RGB. Built only when libpng is found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace pixels {

// `pixels` (XRGB8888, width x height) to `out`, each pixel enlarged to scale x scale; `row`
// is scratch space kept between calls. False with libpng's `message` when it fails.
bool write_png(FILE* out, int width, int height, const uint32_t* pixels, int scale,
               std::vector<uint8_t>& row, std::string& message);

// A picture already in a palette of at most 256 `colours` (XRGB8888, in the order their
// first pixels come), as each pixel's `entries`: written as write_png() writes a picture of
// those colours, without looking at them again.
bool write_indexed_png(FILE* out, int width, int height, const uint8_t* entries,
                       std::span<const uint32_t> colours, int scale, std::vector<uint8_t>& row,
                       std::string& message);

}  // namespace pixels
