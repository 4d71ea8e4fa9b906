// The half-block picture: the cell pixels each the most vivid of what they cover, and the
// cells written in the fewest bytes; and the 256-colour palette's entries.
#include "front/half_block.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace front {

namespace {

constexpr std::string_view kUpperHalfBlock = "\xe2\x96\x80";  // U+2580
constexpr std::string_view kLowerHalfBlock = "\xe2\x96\x84";  // U+2584
constexpr std::string_view kFullBlock = "\xe2\x96\x88";       // U+2588
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";

// Most saturated first, then brightest, then the larger value: the key a cell pixel's
// source pixels are ranked by, the pixel itself in its low 24 bits.
uint64_t vividness(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  const uint32_t high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
  return uint64_t{(high - low) << 8 | high} << 24 | (pixel & 0x00FFFFFFu);
}

void append_number(std::string& out, int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

constexpr uint8_t kCubeLevels[] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16, kGreyStart = 232, kGreys = 24;

int squared_distance(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

int nearest_cube_level(uint32_t value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    const auto d = [value](int level) {
      return std::abs(static_cast<int>(value) - kCubeLevels[level]);
    };
    if (d(i) < d(best)) best = i;
  }
  return best;
}

}  // namespace

uint32_t palette_colour(uint8_t entry) {
  if (entry >= kGreyStart) {
    const uint32_t grey = 8 + 10 * (entry - kGreyStart);
    return grey << 16 | grey << 8 | grey;
  }
  if (entry < kCubeStart) return 0;  // the terminal's own sixteen: not used
  const int cube = entry - kCubeStart;
  return uint32_t{kCubeLevels[cube / 36]} << 16 | uint32_t{kCubeLevels[cube / 6 % 6]} << 8 |
         kCubeLevels[cube % 6];
}

uint8_t nearest_palette_entry(uint32_t rgb) {
  // The nearest cube colour is the nearest level in each channel; the ramp is searched.
  auto best = static_cast<uint8_t>(kCubeStart + 36 * nearest_cube_level((rgb >> 16) & 0xFF) +
                                   6 * nearest_cube_level((rgb >> 8) & 0xFF) +
                                   nearest_cube_level(rgb & 0xFF));
  int best_distance = squared_distance(rgb, palette_colour(best));
  for (int i = 0; i < kGreys; ++i) {
    const auto entry = static_cast<uint8_t>(kGreyStart + i);
    const int distance = squared_distance(rgb, palette_colour(entry));
    if (distance < best_distance) best = entry, best_distance = distance;
  }
  return best;
}

namespace {

int digits(int n) {
  int count = 1;
  while (n >= 10) n /= 10, ++count;
  return count;
}

// Writes cells to the terminal in few bytes: each cell as whichever of the upper half block,
// the lower half block, a space in the background colour and the full block costs the
// fewest bytes with the colours set as they are, both colours changed in one sequence when
// both change and never one set to what it is; the cursor moved over cells that stay as
// they are. It keeps what the terminal's cursor and colours are, as far as it knows.
class CellWriter {
 public:
  // The pen, the colours the terminal writes with (-1 when not known), is kept from one
  // update to the next; the cursor is taken as unknown at first.
  CellWriter(std::string& out, bool palette, int term_cols, int64_t& foreground,
             int64_t& background)
      : out_(out),
        palette_(palette),
        term_cols_(term_cols),
        foreground_(foreground),
        background_(background) {}

  // Writes the cell at (`row`, `col`) of the terminal.
  void put(int row, int col, uint32_t upper, uint32_t lower) {
    move(row, col);
    // The ways to show the cell, each with the pen it needs (-1: any).
    struct Way {
      std::string_view glyph;
      int64_t foreground, background;
    };
    const Way ways[] = {
        upper == lower ? Way{" ", -1, upper} : Way{kUpperHalfBlock, upper, lower},
        upper == lower ? Way{kFullBlock, upper, -1} : Way{kLowerHalfBlock, lower, upper},
    };
    const Way* best = nullptr;
    size_t best_cost = SIZE_MAX;
    for (const Way& way : ways) {
      const size_t cost = way.glyph.size() + pen_cost(way.foreground, way.background);
      if (cost < best_cost) best = &way, best_cost = cost;
    }
    set_pen(best->foreground, best->background);
    out_ += best->glyph;
    ++col_;
  }

 private:
  // Bytes of one colour's parameters: 38;5;N or 38;2;R;G;B (a palette colour carries its
  // entry in its high byte).
  size_t colour_cost(uint32_t colour) const {
    if (palette_) return 5 + static_cast<size_t>(digits(static_cast<int>(colour >> 24)));
    return 7 + static_cast<size_t>(digits((colour >> 16) & 0xFF) + digits((colour >> 8) & 0xFF) +
                                   digits(colour & 0xFF));
  }
  size_t pen_cost(int64_t foreground, int64_t background) const {
    const bool fore = foreground >= 0 && foreground != foreground_;
    const bool back = background >= 0 && background != background_;
    if (!fore && !back) return 0;
    return 3 + (fore ? colour_cost(static_cast<uint32_t>(foreground)) : 0) + (fore && back) +
           (back ? colour_cost(static_cast<uint32_t>(background)) : 0);
  }
  void append_colour(const char* selector, uint32_t colour) {
    out_ += selector;
    if (palette_) {
      out_ += ";5;";
      append_number(out_, static_cast<int>(colour >> 24));
      return;
    }
    out_ += ";2;";
    append_number(out_, static_cast<int>((colour >> 16) & 0xFF));
    out_ += ';';
    append_number(out_, static_cast<int>((colour >> 8) & 0xFF));
    out_ += ';';
    append_number(out_, static_cast<int>(colour & 0xFF));
  }
  void set_pen(int64_t foreground, int64_t background) {
    const bool fore = foreground >= 0 && foreground != foreground_;
    const bool back = background >= 0 && background != background_;
    if (!fore && !back) return;
    out_ += "\x1b[";
    if (fore) append_colour("38", static_cast<uint32_t>(foreground)), foreground_ = foreground;
    if (fore && back) out_ += ';';
    if (back) append_colour("48", static_cast<uint32_t>(background)), background_ = background;
    out_ += 'm';
  }

  // Moves the cursor by the shorter of an absolute position (its column left out when it
  // is the first) and a step right on the same row. (Measured on the demo's frames, a
  // column alone, line feeds, or writing unchanged cells again in place of a step, saved
  // less than one byte in a hundred.)
  void move(int row, int col) {
    const bool col_known = row_ >= 0 && col_ >= 0 && col_ < term_cols_;
    if (row_ == row && col_ == col && col_known) return;
    const size_t position = 3 + static_cast<size_t>(digits(row + 1)) +
                            (col > 0 ? 1 + static_cast<size_t>(digits(col + 1)) : 0);
    const int right = col - col_;
    if (row == row_ && col_known && right > 0 &&
        3 + (right != 1 ? static_cast<size_t>(digits(right)) : 0) < position) {
      out_ += "\x1b[";
      if (right != 1) append_number(out_, right);
      out_ += 'C';
    } else {
      out_ += "\x1b[";
      append_number(out_, row + 1);
      if (col > 0) out_ += ';', append_number(out_, col + 1);
      out_ += 'H';
    }
    row_ = row, col_ = col;
  }

  std::string& out_;
  bool palette_;
  int term_cols_;
  int row_ = -1, col_ = -1;  // the cursor: -1 when not known
  int64_t &foreground_, &background_;
};

}  // namespace

HalfBlockPicture::Fit HalfBlockPicture::fit(int width, int height, int term_cols, int term_rows) {
  Fit f{};
  if (width <= 0 || height <= 0 || term_cols <= 0 || term_rows <= 0) return f;
  const int64_t most_rows = 2 * int64_t{term_rows};
  int64_t cols = 0, pixel_rows = 0;
  if (int64_t{term_cols} * height <= most_rows * width) {
    cols = term_cols;
    pixel_rows = int64_t{term_cols} * height / width;
  } else {
    pixel_rows = most_rows;
    cols = most_rows * width / height;
  }
  f.cols = static_cast<int>(std::max<int64_t>(cols, 1));
  f.pixel_rows = static_cast<int>(std::max<int64_t>(pixel_rows, 1));
  f.rows = (f.pixel_rows + 1) / 2;
  f.left = (term_cols - f.cols) / 2;
  f.top = (term_rows - f.rows) / 2;
  return f;
}

void HalfBlockPicture::shrink(const uint32_t* pixels, int width, int height) {
  const int cols = fit_.cols, pixel_rows = fit_.pixel_rows;
  const size_t count = static_cast<size_t>(width) * height;
  // In the palette a colour is its entry's, with the entry's number in the high byte.
  const auto shown = [this](uint32_t pixel) {
    if (!palette_) return pixel;
    const uint8_t entry = nearest_palette_entry(pixel);
    return palette_colour(entry) | uint32_t{entry} << 24;
  };
  // Only the cell pixels over source pixels that changed since the last picture are
  // worked out again, found eight source pixels at a time: the bolt moves, most of the
  // picture stays.
  constexpr int kChunk = 8;
  const bool since_last = shrunk_ && previous_.size() == count;
  if (!since_last) {
    small_.assign(static_cast<size_t>(cols) * fit_.rows * 2, shown(0));  // a last half black
  }
  x_from_.resize(cols), x_to_.resize(cols);
  for (int x = 0; x < cols; ++x) {
    x_from_[x] = static_cast<int>(int64_t{x} * width / cols);
    x_to_[x] = std::max(x_from_[x] + 1, static_cast<int>(int64_t{x + 1} * width / cols));
  }
  // Pictures are mostly runs of one colour: the last pixel's rank and the last palette entry
  // found are kept for the next.
  uint32_t source = 0, chosen = 0;
  uint64_t source_vividness = vividness(source);
  uint32_t chosen_shown = shown(chosen);
  for (int y = 0; y < pixel_rows; ++y) {
    const int y_from = static_cast<int>(int64_t{y} * height / pixel_rows);
    const int y_to = std::max(y_from + 1, static_cast<int>(int64_t{y + 1} * height / pixel_rows));
    // The source columns to look at again, by runs of kChunk: all of them, or those that
    // changed in any of the cell row's source rows.
    const int chunks = (width + kChunk - 1) / kChunk;
    changed_.assign(chunks, !since_last);
    if (since_last) {
      for (int sy = y_from; sy < y_to; ++sy) {
        const size_t row = static_cast<size_t>(sy) * width;
        const uint32_t *now = pixels + row, *before = previous_.data() + row;
        const int whole = width / kChunk;
        for (int c = 0; c < whole; ++c) {  // a fixed size, compared in place
          changed_[c] |=
              std::memcmp(now + c * kChunk, before + c * kChunk, kChunk * sizeof(uint32_t)) != 0;
        }
        if (whole < chunks) {
          changed_[whole] |= std::memcmp(now + whole * kChunk, before + whole * kChunk,
                                         (width - whole * kChunk) * sizeof(uint32_t)) != 0;
        }
      }
    }
    int x = 0;  // the next cell column not yet worked out
    for (int c = 0; c < chunks; ++c) {
      if (!changed_[c]) continue;
      const int first = c * kChunk, last = std::min(width, first + kChunk) - 1;
      while (x < cols && x_to_[x] <= first) ++x;
      for (; x < cols && x_from_[x] <= last; ++x) {
        uint64_t best = 0;
        for (int sy = y_from; sy < y_to; ++sy) {
          const uint32_t* row = pixels + static_cast<size_t>(sy) * width;
          for (int sx = x_from_[x]; sx < x_to_[x]; ++sx) {
            if (row[sx] != source) source = row[sx], source_vividness = vividness(source);
            best = std::max(best, source_vividness);
          }
        }
        const auto pixel = static_cast<uint32_t>(best & 0x00FFFFFFu);
        if (pixel != chosen) chosen = pixel, chosen_shown = shown(pixel);
        small_[static_cast<size_t>(y) * cols + x] = chosen_shown;
      }
    }
  }
  previous_.assign(pixels, pixels + count);
  shrunk_ = true;
}

std::string HalfBlockPicture::update(const uint32_t* pixels, int width, int height, int term_cols,
                                     int term_rows) {
  std::string out;
  if (width != width_ || height != height_ || term_cols != term_cols_ || term_rows != term_rows_) {
    width_ = width, height_ = height, term_cols_ = term_cols, term_rows_ = term_rows;
    fit_ = fit(width, height, term_cols, term_rows);
    cells_.assign(static_cast<size_t>(fit_.cols) * fit_.rows * 2, 0);
    shrunk_ = false;
    forget();
    out += kClearScreen;
  }
  if (fit_.cols == 0) return out;
  shrink(pixels, width, height);

  CellWriter writer(out, palette_, term_cols, foreground_, background_);
  for (int r = 0; r < fit_.rows; ++r) {
    for (int c = 0; c < fit_.cols; ++c) {
      const uint32_t upper = small_[static_cast<size_t>(2 * r) * fit_.cols + c];
      const uint32_t lower = small_[static_cast<size_t>(2 * r + 1) * fit_.cols + c];
      uint32_t* cell = &cells_[(static_cast<size_t>(r) * fit_.cols + c) * 2];
      if (known_ && cell[0] == upper && cell[1] == lower) continue;
      cell[0] = upper, cell[1] = lower;
      writer.put(fit_.top + r, fit_.left + c, upper, lower);
    }
  }
  known_ = true;
  return out;
}

}  // namespace front
