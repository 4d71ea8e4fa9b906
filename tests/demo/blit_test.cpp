// The clipped blit: each way an image can cross the frame's edges, images wholly outside or
// empty, random placements, and source pixels that clipping skips never being read.
#include "demo/blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "demo/frame.h"
#include "tests/demo/guarded_memory.h"

namespace {

using demo_test::GuardedBlock;
using demo_test::GuardedPages;

// Never a source pixel: those have bit 31 set.
constexpr uint32_t kUntouched = 0x0BADF00D;

uint32_t source_pixel(int64_t row, int64_t column) {
  return 0x80000000u | static_cast<uint32_t>(row << 16) | static_cast<uint32_t>(column);
}

// The destination frame between guard pages, every pixel kUntouched.
class Destination {
 public:
  Destination() : block_(sizeof(WorkFrame), GuardedBlock::Align::kStart) {
    for (uint32_t& p : frame()->pixel) p = kUntouched;
  }
  WorkFrame* frame() const { return block_.as<WorkFrame>(); }
  uint32_t* pixels() const { return frame()->pixel; }

 private:
  GuardedBlock block_;
};

// A width x height source image with one end against a guard page.
class Source {
 public:
  Source(int32_t height, int32_t width, GuardedBlock::Align align)
      : block_(sizeof(uint32_t) * static_cast<size_t>(height) * static_cast<size_t>(width), align) {
    uint32_t* p = block_.as<uint32_t>();
    for (int32_t row = 0; row < height; row++) {
      for (int32_t column = 0; column < width; column++) *p++ = source_pixel(row, column);
    }
  }
  const uint32_t* pixels() const { return block_.as<const uint32_t>(); }

 private:
  GuardedBlock block_;
};

// A rectangle of the frame and the source pixel that lands on its top-left corner.
struct Landing {
  int32_t column, row, columns, rows;
  int32_t source_column, source_row;
};

// Every pixel inside the landing holds the source pixel that belongs there, every other pixel
// is untouched.
void expect_landing(const WorkFrame& frame, const Landing& l) {
  for (int32_t row = 0; row < kFrameHeight; row++) {
    for (int32_t column = 0; column < kFrameWidth; column++) {
      bool inside = column >= l.column && column < l.column + l.columns && row >= l.row &&
                    row < l.row + l.rows;
      uint32_t expected =
          inside ? source_pixel(l.source_row + row - l.row, l.source_column + column - l.column)
                 : kUntouched;
      ASSERT_EQ(frame.pixel[kFrameWidth * row + column], expected)
          << "column " << column << ", row " << row;
    }
  }
}

struct BlitCase {
  const char* name;
  int32_t x, y, height, width;
  Landing landing;
};
void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.name; }

class BlitClipped : public testing::TestWithParam<BlitCase> {};

TEST_P(BlitClipped, CopiesTheVisiblePart) {
  const BlitCase& c = GetParam();
  for (auto align : {GuardedBlock::Align::kStart, GuardedBlock::Align::kEnd}) {
    SCOPED_TRACE(align == GuardedBlock::Align::kStart ? "guard before" : "guard after");
    Source source(c.height, c.width, align);
    Destination destination;
    blit_clipped(c.x, c.y, c.height, c.width, source.pixels(), destination.pixels());
    expect_landing(*destination.frame(), c.landing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlitClipped,
    testing::Values(BlitCase{"Inside", 10, 20, 30, 40, {10, 20, 40, 30, 0, 0}},
                    BlitCase{"WholeFrame", 0, 0, 240, 320, {0, 0, 320, 240, 0, 0}},
                    BlitCase{
                        "TouchingRightAndBottomEdges", 300, 230, 10, 20, {300, 230, 20, 10, 0, 0}},
                    BlitCase{"PastRightEdge", 310, 5, 3, 25, {310, 5, 10, 3, 0, 0}},
                    BlitCase{"PastLeftEdge", -5, 7, 10, 20, {0, 7, 15, 10, 5, 0}},
                    BlitCase{"PastBothEdges", -10, 50, 5, 400, {0, 50, 320, 5, 10, 0}},
                    BlitCase{"PastLeftEdgeLowDown", -10, 50, 4, 30, {0, 50, 20, 4, 10, 0}},
                    BlitCase{"AboveTop", 3, -3, 10, 8, {3, 0, 8, 7, 0, 3}},
                    BlitCase{"BelowBottom", 0, 230, 20, 5, {0, 230, 5, 10, 0, 0}},
                    BlitCase{"TallerThanTheFrame", 100, -10, 300, 4, {100, 0, 4, 240, 0, 10}},
                    BlitCase{"PastEveryEdge", -7, -9, 260, 340, {0, 0, 320, 240, 7, 9}},
                    BlitCase{"SinglePixelInCorner", 319, 239, 1, 1, {319, 239, 1, 1, 0, 0}},
                    BlitCase{"OneColumnVisibleOnTheRight", 319, 0, 2, 50, {319, 0, 1, 2, 0, 0}},
                    BlitCase{"OneColumnVisibleOnTheLeft", -49, 0, 2, 50, {0, 0, 1, 2, 49, 0}}),
    [](const testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

// Images that leave nothing visible, including sizes and positions whose sums overflow 32 bits.
// The source is an inaccessible page, so a single read faults.
struct NothingCase {
  const char* name;
  int32_t x, y, height, width;
};
void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class BlitClippedNothing : public testing::TestWithParam<NothingCase> {};

TEST_P(BlitClippedNothing, WritesAndReadsNothing) {
  const NothingCase& c = GetParam();
  GuardedPages no_source(0);
  Destination destination;
  blit_clipped(c.x, c.y, c.height, c.width, reinterpret_cast<const uint32_t*>(no_source.begin()),
               destination.pixels());
  expect_landing(*destination.frame(), Landing{0, 0, 0, 0, 0, 0});
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Cases, BlitClippedNothing,
    testing::Values(NothingCase{"RightOfTheFrame", 320, 0, 10, 10},
                    NothingCase{"LeftOfTheFrame", -10, 0, 10, 10},
                    NothingCase{"BelowTheFrame", 0, 240, 10, 10},
                    NothingCase{"AboveTheFrame", 0, -10, 10, 10},
                    NothingCase{"ZeroWidth", 5, 5, 10, 0}, NothingCase{"ZeroHeight", 5, 5, 0, 10},
                    NothingCase{"NegativeWidth", 5, 5, 10, -3},
                    NothingCase{"NegativeHeight", 5, 5, -1, 10},
                    NothingCase{"NegativeWidthPastLeftEdge", -5, 5, 10, -3},
                    NothingCase{"FarRightWithWidthOverflowing", kMax, 0, 10, kMax},
                    NothingCase{"FarLeftWithSumJustNegative", kMin, 0, 10, kMax},
                    NothingCase{"FarBelowWithHeightOverflowing", 0, kMax, kMax, 10},
                    NothingCase{"FarAboveWithSumJustNegative", 0, kMin, kMax, 10},
                    NothingCase{"EverythingMostNegative", kMin, kMin, kMin, kMin},
                    NothingCase{"EverythingMostPositive", kMax, kMax, kMax, kMax},
                    NothingCase{"MostNegativeWidthAtLastColumn", 319, 0, 10, kMin}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

// Random placements and sizes, with the source against a guard page at one end or the other
// in turn: the frame holds exactly the overlap of image and frame.
TEST(BlitClippedProperty, RandomBlitsCopyExactlyTheOverlap) {
  std::mt19937 random(2024);
  auto between = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  for (int32_t n = 0; n < 1000; n++) {
    int32_t width = between(-4, 400);
    int32_t height = between(-4, 300);
    int32_t x = between(-420, 340);
    int32_t y = between(-320, 260);
    SCOPED_TRACE(testing::Message()
                 << "x " << x << ", y " << y << ", height " << height << ", width " << width);
    auto align = n % 2 ? GuardedBlock::Align::kStart : GuardedBlock::Align::kEnd;
    Source source(height > 0 ? height : 0, width > 0 ? width : 0, align);
    Destination destination;
    blit_clipped(x, y, height, width, source.pixels(), destination.pixels());

    Landing l{std::max(x, 0), std::max(y, 0), 0, 0, std::max(-x, 0), std::max(-y, 0)};
    if (width > 0 && height > 0) {
      l.columns = std::max(std::min(x + width, kFrameWidth) - l.column, 0);
      l.rows = std::max(std::min(y + height, kFrameHeight) - l.row, 0);
    }
    expect_landing(*destination.frame(), l);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The source pixels that clipping skips are never loaded: a 3-page-wide image whose first and
// last page of every row, and whose rows above and below the frame, are inaccessible.
TEST(BlitClippedProperty, SkippedSourcePixelsAreNeverRead) {
  const size_t page = GuardedPages::page_size();
  const int32_t width = static_cast<int32_t>(3 * page / sizeof(uint32_t));
  const int32_t height = 245;
  const int32_t skipped_above = 2;
  GuardedPages pages(3 * static_cast<size_t>(height));
  uint32_t* image = reinterpret_cast<uint32_t*>(pages.begin());
  for (int32_t row = 0; row < height; row++) {
    for (int32_t column = 0; column < width; column++) {
      image[static_cast<size_t>(row) * width + column] = source_pixel(row, column);
    }
  }
  for (int32_t row = 0; row < height; row++) {
    bool visible = row >= skipped_above && row < skipped_above + kFrameHeight;
    if (visible) {
      pages.protect(3 * row, 1);
      pages.protect(3 * row + 2, 1);
    } else {
      pages.protect(3 * row, 3);
    }
  }
  Destination destination;
  int32_t x = -static_cast<int32_t>(page / sizeof(uint32_t));
  blit_clipped(x, -skipped_above, height, width, image, destination.pixels());
  expect_landing(*destination.frame(), Landing{0, 0, 320, 240, -x, skipped_above});
}

}  // namespace
