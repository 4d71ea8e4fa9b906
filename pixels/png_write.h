// Writing a picture as a PNG (libpng), for the capture's frames and the window's screenshots
// alike: in a palette of its own colours, at the fewest bits a pixel they need, when it has
// at most 256, else as 8-bit RGB. Built only when libpng is found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace pixels {

// `pixels` (XRGB8888, width x height) to `out`, each pixel enlarged to scale x scale; `row`
// is scratch space kept between calls. False with libpng's `message` when it fails.
bool write_png(FILE* out, int width, int height, const uint32_t* pixels, int scale,
               std::vector<uint8_t>& row, std::string& message);

// A run of pixels of one palette entry along a row. A picture's runs follow one another
// row after row, and none goes past the end of its row.
struct EntryRun {
  uint32_t length;
  uint8_t entry;
};

// A picture already in a palette of at most 256 `colours` (XRGB8888, in the order their
// first pixels come), as the runs of its entries: written as write_png() writes a picture of
// those colours, without looking at them again. False, saying so, when the runs do not
// cover each row exactly.
bool write_indexed_png(FILE* out, int width, int height, std::span<const EntryRun> runs,
                       std::span<const uint32_t> colours, int scale, std::vector<uint8_t>& row,
                       std::string& message);

// Where the run of pixels from `row[from]` ends: the first x after `from`, up to `width`,
// whose pixel differs from it in the bits of `mask`. Eight bytes are compared at a time.
template <typename Pixel>
int run_end(const Pixel* row, int from, int width, Pixel mask) {
  static_assert(8 % sizeof(Pixel) == 0, "whole pixels in a 64-bit word");
  constexpr int kPerWord = 8 / sizeof(Pixel);
  const Pixel key = static_cast<Pixel>(row[from] & mask);
  uint64_t key_word = 0, mask_word = 0;
  for (int k = 0; k < kPerWord; ++k) {
    key_word = key_word << (8 * sizeof(Pixel)) | key;
    mask_word = mask_word << (8 * sizeof(Pixel)) | mask;
  }
  int x = from + 1;
  for (; x + kPerWord <= width; x += kPerWord) {
    uint64_t word;
    std::memcpy(&word, row + x, 8);
    if ((word & mask_word) != key_word) break;
  }
  while (x < width && static_cast<Pixel>(row[x] & mask) == key) ++x;
  return x;
}

}  // namespace pixels
