// The card's picture as a terminal's character cells: each cell two pixels, one above the
// other, in 24-bit colour or the 256-colour palette; only the cells that changed written.
// Pure: bytes in, bytes out, nothing of the terminal itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace front {

// The colours a terminal shows: none that a picture could use (TERM=dumb or unset), the
// 256-colour palette, or any 24-bit colour.
enum class TerminalColours { none, palette, true_colour };

// The 256-colour palette's 6x6x6 cube (16-231) and grey ramp (232-255): the entry nearest
// to an XRGB colour, and an entry's colour.
uint8_t nearest_palette_entry(uint32_t rgb);
uint32_t palette_colour(uint8_t entry);

// The picture as character cells: each cell shows two pixels, one above the other, as the
// upper or the lower half block in one colour over the other, or, when both are the same, a
// space in the background colour or the full block, whichever needs the fewest colour
// changes. It is fitted to the terminal keeping its proportions and centred; scaled down,
// each cell pixel takes the most vivid of the pixels it covers (most saturated, then
// brightest), so a thin bright line never vanishes, on black or on white. Only the cells
// that changed are written.
class HalfBlockPicture {
 public:
  explicit HalfBlockPicture(TerminalColours colours = TerminalColours::true_colour)
      : palette_(colours == TerminalColours::palette) {}

  struct Fit {
    int cols, rows;  // cells the picture covers
    int pixel_rows;  // pixel rows: two a cell, the last cell's lower half black when odd
    int left, top;   // first cell, from 0
  };
  static Fit fit(int width, int height, int term_cols, int term_rows);

  // The bytes that bring a terminal of `term_cols` x `term_rows` cells from what this
  // wrote before to `pixels` (XRGB8888, width x height). A new size clears the screen.
  std::string update(const uint32_t* pixels, int width, int height, int term_cols, int term_rows);
  // The screen was cleared by someone else: every cell is written again.
  void forget() { known_ = false, foreground_ = background_ = -1; }

 private:
  void shrink(const uint32_t* pixels, int width, int height);

  int width_ = 0, height_ = 0, term_cols_ = 0, term_rows_ = 0;
  Fit fit_{};
  // The picture at cell-pixel resolution, as XRGB; in the palette each pixel is its entry's
  // colour with the entry's number in the high byte.
  std::vector<uint32_t> small_;
  bool shrunk_ = false;             // small_ holds the picture in previous_, at this size
  std::vector<uint32_t> previous_;  // the last picture shrunk
  std::vector<int> x_from_, x_to_;  // each cell column's source columns
  std::vector<uint8_t> changed_;    // of a cell row's source columns, by runs
  std::vector<uint32_t> cells_;     // upper and lower colour of every cell, as written
  bool known_ = false;
  // The colours the terminal writes with, as the last update left them: -1 when not known.
  int64_t foreground_ = -1, background_ = -1;
  bool palette_;  // colours as palette entries, each cell pixel the nearest one
};

}  // namespace front
