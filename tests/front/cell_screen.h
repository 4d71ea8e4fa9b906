// A small terminal for the tests: applies what the terminal front-end writes (cursor
// positions and steps right, 24-bit colours and palette entries, clearing, the upper and
// lower half blocks, the full block and the space) to a grid of cells, so a test can look
// at the screen instead of at the bytes. It counts the cells written and the colours set
// to what they were already.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fronttest {

struct Cell {
  uint32_t upper = 0, lower = 0;  // XRGB of the two halves; 0 when cleared
  bool drawn = false;
  bool operator==(const Cell&) const = default;
};

class CellScreen {
 public:
  CellScreen(int cols, int rows) : cols_(cols), rows_(rows), cells_(cols * rows) {}

  // False for anything it does not understand, or a cell drawn outside the screen.
  bool apply(std::string_view bytes);
  int written() const { return written_; }            // cells, by the last apply()
  int needless_colours() const { return needless_; }  // colours set again, by all of them
  const Cell& at(int col, int row) const { return cells_[row * cols_ + col]; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  bool operator==(const CellScreen& other) const {  // what shows, not where the cursor is
    return cols_ == other.cols_ && rows_ == other.rows_ && cells_ == other.cells_;
  }

 private:
  bool control(std::string_view parameters, char final_byte);
  // Sets the foreground (38) or background (48) colour, counting one set to what it was.
  void set(int which, uint32_t colour) {
    uint32_t& pen = which == 38 ? foreground_ : background_;
    bool& known = which == 38 ? foreground_known_ : background_known_;
    needless_ += known && pen == colour;
    pen = colour, known = true;
  }

  int cols_, rows_;
  std::vector<Cell> cells_;
  int col_ = 0, row_ = 0;
  uint32_t foreground_ = 0, background_ = 0;
  bool foreground_known_ = false, background_known_ = false;  // set since the last reset
  int written_ = 0, needless_ = 0;
};

inline bool CellScreen::apply(std::string_view bytes) {
  static constexpr std::string_view kUpperHalf = "\xe2\x96\x80", kLowerHalf = "\xe2\x96\x84",
                                    kFull = "\xe2\x96\x88";
  written_ = 0;
  while (!bytes.empty()) {
    const std::string_view glyph = bytes.substr(0, 3);
    if (bytes[0] == ' ' || glyph == kUpperHalf || glyph == kLowerHalf || glyph == kFull) {
      if (col_ >= cols_ || row_ >= rows_) return false;
      Cell cell{foreground_, background_, true};  // the upper half block
      if (bytes[0] == ' ') cell.upper = background_;
      if (glyph == kLowerHalf) cell = {background_, foreground_, true};
      if (glyph == kFull) cell.lower = foreground_;
      cells_[row_ * cols_ + col_] = cell;
      ++col_, ++written_;
      bytes.remove_prefix(bytes[0] == ' ' ? 1 : 3);
    } else if (bytes.substr(0, 2) == "\x1b[") {
      size_t end = 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end == bytes.size() || !control(bytes.substr(2, end - 2), bytes[end])) return false;
      bytes.remove_prefix(end + 1);
    } else {
      return false;
    }
  }
  return true;
}

// The colour of a 256-colour palette entry of the cube (16-231) or the grey ramp (232-255).
inline uint32_t palette_entry(int n) {
  if (n >= 232) return 0x010101u * static_cast<uint32_t>(8 + 10 * (n - 232));
  const auto level = [](int i) { return static_cast<uint32_t>(i == 0 ? 0 : 55 + 40 * i); };
  n -= 16;
  return level(n / 36) << 16 | level(n / 6 % 6) << 8 | level(n % 6);
}

inline bool CellScreen::control(std::string_view parameters, char final_byte) {
  std::vector<int> numbers(1, 0);
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    } else {
      return false;
    }
  }
  switch (final_byte) {
    case 'H':
      row_ = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
      col_ = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
      return true;
    case 'C':
      col_ += numbers[0] > 0 ? numbers[0] : 1;
      return true;
    case 'J':
      if (numbers[0] != 2) return false;
      cells_.assign(cells_.size(), Cell{});
      return true;
    case 'm':
      for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == 0 || numbers[i] == 39 || numbers[i] == 49) {  // the defaults
          if (numbers[i] != 49) foreground_ = 0, foreground_known_ = false;
          if (numbers[i] != 39) background_ = 0, background_known_ = false;
        } else if ((numbers[i] == 38 || numbers[i] == 48) && i + 4 < numbers.size() &&
                   numbers[i + 1] == 2) {
          const uint32_t colour = numbers[i + 2] << 16 | numbers[i + 3] << 8 | numbers[i + 4];
          set(numbers[i], colour);
          i += 4;
        } else if ((numbers[i] == 38 || numbers[i] == 48) && i + 2 < numbers.size() &&
                   numbers[i + 1] == 5 && numbers[i + 2] >= 16 && numbers[i + 2] < 256) {
          set(numbers[i], palette_entry(numbers[i + 2]));
          i += 2;
        } else {
          return false;
        }
      }
      return true;
    default:
      return false;
  }
}

}  // namespace fronttest
