// The terminal's picture: fitted to the terminal, thin lines kept when scaled down, only
// changed cells written — and what is written adds up to the picture as a whole; in the
// palette, the nearest entries.
#include "front/half_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/front/bolt_frames.h"
#include "tests/front/cell_screen.h"

namespace {

using front::HalfBlockPicture;
using fronttest::CellScreen;

constexpr int kWidth = 320, kHeight = 240;

CellScreen drawn_afresh(const std::vector<uint32_t>& pixels, int cols, int rows) {
  CellScreen screen(cols, rows);
  HalfBlockPicture picture;
  EXPECT_TRUE(screen.apply(picture.update(pixels.data(), kWidth, kHeight, cols, rows)));
  return screen;
}

TEST(HalfBlockPictureTest, FitsTheTerminalKeepingProportions) {
  struct Row {
    int cols, rows;
    HalfBlockPicture::Fit fit;
  };
  const Row rows[] = {
      {80, 24, {64, 24, 48, 8, 0}},      {100, 40, {100, 38, 75, 0, 1}},
      {400, 150, {400, 150, 300, 0, 0}}, {1000, 100, {266, 100, 200, 367, 0}},
      {3, 1, {2, 1, 2, 0, 0}},
  };
  for (const Row& row : rows) {
    const HalfBlockPicture::Fit f = HalfBlockPicture::fit(kWidth, kHeight, row.cols, row.rows);
    EXPECT_EQ((std::vector<int>{f.cols, f.rows, f.pixel_rows, f.left, f.top}),
              (std::vector<int>{row.fit.cols, row.fit.rows, row.fit.pixel_rows, row.fit.left,
                                row.fit.top}))
        << row.cols << "x" << row.rows;
  }
}

TEST(HalfBlockPictureTest, AThinLineSurvivesScalingDown) {
  struct Row {
    const char* name;
    uint32_t background, line;
  };
  const Row rows[] = {
      {"blue on black", 0x000000, 0x0000EF},
      {"blue on a white flash", 0xFFFFFF, 0x0000EF},
      {"dim grey on black", 0x000000, 0x303030},
  };
  for (const Row& row : rows) {
    std::vector<uint32_t> vertical(kWidth * kHeight, row.background);
    std::vector<uint32_t> horizontal = vertical;
    for (int y = 0; y < kHeight; ++y) vertical[y * kWidth + 171] = row.line;
    for (int x = 0; x < kWidth; ++x) horizontal[101 * kWidth + x] = row.line;

    const CellScreen down = drawn_afresh(vertical, 80, 24);
    for (int r = 0; r < 24; ++r) {
      bool seen = false;
      for (int c = 0; c < 80; ++c) seen |= down.at(c, r).upper == row.line;
      EXPECT_TRUE(seen) << row.name << ": the vertical line is gone from cell row " << r;
    }
    const CellScreen across = drawn_afresh(horizontal, 80, 24);
    bool whole = false;
    for (int r = 0; r < 24; ++r) {
      bool row_has_it = true;
      for (int c = 8; c < 72; ++c) {
        row_has_it &= across.at(c, r).upper == row.line || across.at(c, r).lower == row.line;
      }
      whole |= row_has_it;
    }
    EXPECT_TRUE(whole) << row.name << ": the horizontal line is broken";
  }
}

// In 24-bit colour and in the palette, at sizes that fill the terminal's width or not.
TEST(HalfBlockPictureTest, WritesOnlyChangedCellsAndAddsUpToThePicture) {
  const auto frames = fronttest::bolt_frames(24);
  for (const auto colours :
       {front::TerminalColours::true_colour, front::TerminalColours::palette}) {
    for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{123, 47}, std::pair{400, 130}}) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows) +
                   (colours == front::TerminalColours::palette ? " in the palette" : ""));
      HalfBlockPicture picture(colours), afresh_picture(colours);
      CellScreen screen(cols, rows);
      CellScreen before(cols, rows);
      for (size_t i = 0; i < frames.size(); ++i) {
        const std::string bytes = picture.update(frames[i].data(), kWidth, kHeight, cols, rows);
        ASSERT_TRUE(screen.apply(bytes));
        CellScreen afresh(cols, rows);
        afresh_picture.forget();
        ASSERT_TRUE(
            afresh.apply(afresh_picture.update(frames[i].data(), kWidth, kHeight, cols, rows)));
        ASSERT_EQ(screen, afresh) << "frame " << i;
        // A picture that never saw the frames before it, so works every cell out anew.
        CellScreen first_sight(cols, rows);
        HalfBlockPicture new_picture(colours);
        ASSERT_TRUE(
            first_sight.apply(new_picture.update(frames[i].data(), kWidth, kHeight, cols, rows)));
        ASSERT_EQ(screen, first_sight) << "frame " << i;
        int changed = 0;
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < cols; ++c) changed += !(before.at(c, r) == afresh.at(c, r));
        }
        EXPECT_EQ(screen.written(), changed) << "frame " << i;
        EXPECT_EQ(picture.update(frames[i].data(), kWidth, kHeight, cols, rows), "");
        before = afresh;
      }
      EXPECT_EQ(screen.needless_colours(), 0);
    }
  }
}

// Each cell as the glyph that needs the fewest colour changes: a space in the background
// colour, the full block, the upper or the lower half block; both colours in one sequence;
// over unchanged cells the cursor steps right where that is shorter than a position.
TEST(HalfBlockPictureTest, WritesEachCellInFewBytes) {
  constexpr uint32_t K = 0x000000, B = 0x0000FF, G = 0x00FF00, W = 0xFFFFFF;
  // 4x4 pixels on 4x2 cells: each cell a pixel above another.
  std::vector<uint32_t> pixels = {K, K, B, K,  //
                                  K, K, K, B,  //
                                  B, W, W, K,  //
                                  B, B, W, W};
  HalfBlockPicture picture;
  EXPECT_EQ(picture.update(pixels.data(), 4, 4, 4, 2),
            "\x1b[0m\x1b[2J"
            "\x1b[1H\x1b[48;2;0;0;0m  \x1b[38;2;0;0;255m\xe2\x96\x80\xe2\x96\x84"
            "\x1b[2H\xe2\x96\x88\x1b[48;2;255;255;255m\xe2\x96\x84 \x1b[38;2;0;0;0m\xe2\x96\x80");
  // The colours stay from one update to the next: black is still the foreground.
  pixels[8] = pixels[12] = pixels[11] = pixels[15] = K;
  EXPECT_EQ(picture.update(pixels.data(), 4, 4, 4, 2), "\x1b[2H\xe2\x96\x88\x1b[2C\xe2\x96\x88");
  pixels = {B, K, K, K, G, K, K, K, K, K, K, K, K, K, K, K};
  EXPECT_EQ(picture.update(pixels.data(), 4, 4, 4, 2),
            "\x1b[1H\x1b[38;2;0;0;255;48;2;0;255;0m\xe2\x96\x80\x1b[C\x1b[48;2;0;0;0m  "
            "\x1b[2;2H  ");
}

TEST(HalfBlockPictureTest, ANewSizeOrAForgottenScreenDrawsEverythingAgain) {
  const auto frames = fronttest::bolt_frames(2);
  HalfBlockPicture picture;
  CellScreen small(80, 24);
  ASSERT_TRUE(small.apply(picture.update(frames[0].data(), kWidth, kHeight, 80, 24)));

  CellScreen large(120, 40);
  ASSERT_TRUE(large.apply(picture.update(frames[1].data(), kWidth, kHeight, 120, 40)));
  EXPECT_EQ(large, drawn_afresh(frames[1], 120, 40));

  picture.forget();
  ASSERT_TRUE(large.apply(picture.update(frames[1].data(), kWidth, kHeight, 120, 40)));
  const HalfBlockPicture::Fit fit = HalfBlockPicture::fit(kWidth, kHeight, 120, 40);
  EXPECT_EQ(large.written(), fit.cols * fit.rows);
}

TEST(TerminalColoursTest, ThePalettesNearestEntry) {
  const std::pair<uint32_t, int> rows[] = {
      {0x000000, 16}, {0xFFFFFF, 231}, {0xFF0000, 196}, {0x0000FF, 21},  {0x0000C8, 20},
      {0x5F87AF, 67}, {0x808080, 244}, {0x767676, 243}, {0x0A0A0A, 232}, {0x102030, 234},
  };
  for (const auto& [rgb, entry] : rows) {
    EXPECT_EQ(front::nearest_palette_entry(rgb), entry) << std::hex << rgb;
  }
  // Against every entry of the cube and the ramp, for a spread of colours.
  for (uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x010305 * 7) {
    const uint8_t got = front::nearest_palette_entry(rgb);
    const auto distance = [rgb](uint32_t other) {
      int sum = 0;
      for (int shift : {16, 8, 0}) {
        const int d = int((rgb >> shift) & 0xFF) - int((other >> shift) & 0xFF);
        sum += d * d;
      }
      return sum;
    };
    for (int entry = 16; entry < 256; ++entry) {
      ASSERT_LE(distance(front::palette_colour(got)),
                distance(front::palette_colour(static_cast<uint8_t>(entry))))
          << std::hex << rgb << " " << std::dec << entry;
    }
  }
}

// In the palette, every cell shows the entry nearest to the cell the 24-bit picture shows.
TEST(HalfBlockPictureTest, InThePaletteEachCellIsTheNearestEntry) {
  const std::vector<uint32_t> frame = fronttest::bolt_frames(3).back();
  const CellScreen exact = drawn_afresh(frame, 100, 40);
  HalfBlockPicture picture(front::TerminalColours::palette);
  const std::string bytes = picture.update(frame.data(), kWidth, kHeight, 100, 40);
  EXPECT_EQ(bytes.find(";2;"), std::string::npos);
  CellScreen screen(100, 40);
  ASSERT_TRUE(screen.apply(bytes));
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 100; ++col) {
      const auto nearest = [](uint32_t rgb) {
        return front::palette_colour(front::nearest_palette_entry(rgb));
      };
      ASSERT_EQ(screen.at(col, row).upper, nearest(exact.at(col, row).upper)) << col << "," << row;
      ASSERT_EQ(screen.at(col, row).lower, nearest(exact.at(col, row).lower)) << col << "," << row;
    }
  }
}

}  // namespace
