// Bolt frames: the demo's first frames from seed 953, the edge cases of the walk near the left
// edge and past the last row, and whole runs of frames checked against an exact model.
#include "demo/bolt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <vector>

#include "demo/random.h"
#include "tests/demo/guarded_memory.h"

namespace {

using demo_test::GuardedBlock;

// A work frame that fills 75 whole pages, so that it touches a guard page on both sides.
class GuardedFrame {
 public:
  GuardedFrame() : block_(sizeof(WorkFrame), GuardedBlock::Align::kStart) {
    static_assert(sizeof(WorkFrame) % 4096 == 0);
    clear();
  }
  WorkFrame* get() const { return block_.as<WorkFrame>(); }
  void clear() { std::memset(get(), 0, sizeof(WorkFrame)); }
  uint32_t at(int32_t column, int32_t row) const {
    return get()->pixel[kFrameWidth * row + column];
  }

 private:
  GuardedBlock block_;
};

int32_t count_nonzero(const WorkFrame& frame) {
  int32_t count = 0;
  for (uint32_t p : frame.pixel) count += p != 0;
  return count;
}

// An exact model of the generator in integer arithmetic, written independently of the double-
// precision one: the frame values in units of 2^-30, the unit values and the walk's positions
// in units of 2^-38, single-precision rounding as rounding to 24 significant bits. It draws
// from its own copy of the generator, so frames agree only if the library takes its draws in
// the same number and order.
class ExactModel {
 public:
  explicit ExactModel(uint32_t seed) : state_(seed) {}

  struct Frame {
    BoltParams params;
    int32_t end_column;
    std::vector<uint32_t> pixel;
  };

  uint32_t state() const { return state_; }
  int32_t draw() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  }

  Frame render() {
    static constexpr int64_t kOne30 = int64_t{1} << 30;
    static constexpr int64_t kOne38 = int64_t{1} << 38;
    Frame frame;
    BoltParams& params = frame.params;
    params.start_column = static_cast<int32_t>((scaled() * 319) >> 30);
    params.wait_ms = static_cast<int32_t>((scaled() * 70 + 30 * kOne30) >> 30);
    int64_t core = round_to_single(scaled() * 155 + 100 * kOne30);
    params.flash = scaled() * 10 < 2 * kOne30;
    params.core = static_cast<float>(static_cast<double>(core) / kOne30);
    params.mid = static_cast<float>(static_cast<double>(core - 40 * kOne30) / kOne30);
    params.outer = static_cast<float>(static_cast<double>(core - 150 * kOne30) / kOne30);
    // Integer division truncates toward zero, as the generator does; outer may be negative.
    uint32_t core_pixel = static_cast<uint32_t>((core / kOne30) & 0xFF) << 8;
    uint32_t mid_pixel = static_cast<uint32_t>(((core - 40 * kOne30) / kOne30) & 0xFF) << 8;
    uint32_t outer_pixel = static_cast<uint32_t>(((core - 150 * kOne30) / kOne30) & 0xFF) << 8;

    frame.pixel.assign(kFramePixels, params.flash ? 0xFFFFFFFFu : 0u);
    int64_t column = params.start_column;
    for (int64_t row = 0; row < kFrameHeight; row++) {
      int64_t u = unit();
      int64_t v = unit();
      auto put = [&](int64_t t, int64_t offset, uint32_t value) {
        int64_t index = kFrameWidth * row + (t + offset * kOne38) / kOne38;
        if (index >= 0 && index < kFramePixels) frame.pixel[index] = value;
      };
      int64_t t;
      if (2 * u < kOne38) {
        t = column * kOne38 + v - u;
        put(t, -2, outer_pixel);
        put(t, -1, mid_pixel);
        put(t, 0, core_pixel);
        put(t, 1, mid_pixel);
        put(t, 2, outer_pixel);
      } else {
        t = column * kOne38 + v + u;
        put(t, 0, core_pixel);
        put(t, 1, mid_pixel);
      }
      column = t / kOne38;
    }
    frame.end_column = static_cast<int32_t>(column);
    return frame;
  }

 private:
  // A draw times the scale 32769 * 2^-30, in units of 2^-30.
  int64_t scaled() { return int64_t{draw()} * 32769; }
  // A draw's unit value, rounded to single precision, in units of 2^-38.
  int64_t unit() { return round_to_single(scaled()) << 8; }

  // Rounds a positive integer to 24 significant bits, ties to even.
  static int64_t round_to_single(int64_t n) {
    int shift = 64 - std::countl_zero(static_cast<uint64_t>(n)) - 24;
    if (shift <= 0) return n;
    int64_t half = int64_t{1} << (shift - 1);
    int64_t kept = n >> shift;
    int64_t rest = n & ((int64_t{1} << shift) - 1);
    if (rest > half || (rest == half && (kept & 1))) kept++;
    return kept << shift;
  }

  uint32_t state_;
};

TEST(BoltFrame, FirstFrameAfterSeeding953) {
  GuardedFrame frame;
  demo_seed(953);
  BoltParams params = render_bolt_frame(frame.get());
  EXPECT_EQ(params.start_column, 227);
  EXPECT_EQ(params.wait_ms, 84);
  EXPECT_EQ(params.core, 249.05865478515625f);
  EXPECT_EQ(params.mid, 209.05865478515625f);
  EXPECT_EQ(params.outer, 99.05865478515625f);
  EXPECT_FALSE(params.flash);

  // Row 0 is a glow row with t near 227.44.
  const uint32_t row0[] = {0, 0x6300, 0xD100, 0xF900, 0xD100, 0x6300, 0};
  for (int32_t i = 0; i < 7; i++) EXPECT_EQ(frame.at(224 + i, 0), row0[i]) << "column " << 224 + i;
  // The walk ends at column 294: the core pixel of the last row.
  EXPECT_EQ(frame.at(294, 239), 0xF900u);
  EXPECT_EQ(count_nonzero(*frame.get()), 837);

  ExactModel model(953);
  EXPECT_EQ(model.render().end_column, 294);
}

TEST(BoltFrame, PausesOfTheFirstFourFrames) {
  GuardedFrame frame;
  demo_seed(953);
  for (int32_t expected : {84, 60, 95, 55}) {
    frame.clear();
    EXPECT_EQ(render_bolt_frame(frame.get()).wait_ms, expected);
  }
}

// The fourth frame is a flash whose walk reaches column 396 in the last row: all five writes
// of that row lie past the frame's last pixel, against the guard page, and are dropped.
TEST(BoltFrame, FourthFrameIsAFlashWhoseLastRowFallsOffTheFrame) {
  GuardedFrame frame;
  demo_seed(953);
  for (int i = 0; i < 3; i++) {
    frame.clear();
    render_bolt_frame(frame.get());
  }
  frame.clear();
  BoltParams params = render_bolt_frame(frame.get());
  EXPECT_TRUE(params.flash);

  ExactModel model(953);
  for (int i = 0; i < 3; i++) model.render();
  ExactModel::Frame expected = model.render();
  EXPECT_EQ(expected.end_column, 396);
  EXPECT_EQ(std::memcmp(frame.get()->pixel, expected.pixel.data(), sizeof(WorkFrame)), 0);
  // Row 238 wraps into the start of row 239; nothing of row 239 itself lands anywhere, so the
  // rest of the last row is still white.
  for (int32_t column = 100; column < kFrameWidth; column++) {
    ASSERT_EQ(frame.at(column, 239), 0xFFFFFFFFu) << "column " << column;
  }
}

// The scale is the single-precision 32769 * 2^-30, not 1/32767: a draw of 32767 scales to just
// below 1, giving column 318 and 99 ms where 1/32767 would give 319 and 100 ms. The seed's
// first two draws are both 32767.
TEST(BoltFrame, LargestDrawStaysBelowTheSpans) {
  GuardedFrame frame;
  demo_seed(1519540229u);
  BoltParams params = render_bolt_frame(frame.get());
  EXPECT_EQ(params.start_column, 318);
  EXPECT_EQ(params.wait_ms, 99);
}

// The seed's third draw is 0: core 100, mid 60 and outer -50, which is written as blue 206.
TEST(BoltFrame, NegativeOuterIntensityKeepsItsLowEightBits) {
  GuardedFrame frame;
  demo_seed(22854);
  BoltParams params = render_bolt_frame(frame.get());
  EXPECT_EQ(params.core, 100.0f);
  EXPECT_EQ(params.mid, 60.0f);
  EXPECT_EQ(params.outer, -50.0f);
  ASSERT_FALSE(params.flash);
  std::set<uint32_t> values(std::begin(frame.get()->pixel), std::end(frame.get()->pixel));
  EXPECT_EQ(values, (std::set<uint32_t>{0, 0x6400, 0x3C00, 0xCE00}));
}

// Glow rows near the left edge, each found in the first rows of a seed's first frame (none of
// them a flash). The targets are truncated toward zero before the row is added, so negative
// offsets land in the row above, or before the frame in row 0, where they are dropped.
enum class Shade { kBlack, kCore, kMid, kOuter };

struct GlowCase {
  const char* name;
  uint32_t seed;
  int32_t row;
  int32_t first_column;  // relative to the row's start; negative reaches into the row above
  std::vector<Shade> shades;
};
void PrintTo(const GlowCase& c, std::ostream* os) { *os << c.name; }

class GlowRowNearLeftEdge : public testing::TestWithParam<GlowCase> {};

TEST_P(GlowRowNearLeftEdge, WritesTheExpectedTargets) {
  const GlowCase& c = GetParam();
  GuardedFrame frame;
  demo_seed(c.seed);
  BoltParams params = render_bolt_frame(frame.get());
  ASSERT_FALSE(params.flash);
  auto value = [&](Shade shade) -> uint32_t {
    switch (shade) {
      case Shade::kCore:
        return static_cast<uint32_t>(static_cast<int32_t>(params.core) & 0xFF) << 8;
      case Shade::kMid:
        return static_cast<uint32_t>(static_cast<int32_t>(params.mid) & 0xFF) << 8;
      case Shade::kOuter:
        return static_cast<uint32_t>(static_cast<int32_t>(params.outer) & 0xFF) << 8;
      case Shade::kBlack:
        break;
    }
    return 0;
  };
  for (size_t i = 0; i < c.shades.size(); i++) {
    int32_t index = kFrameWidth * c.row + c.first_column + static_cast<int32_t>(i);
    EXPECT_EQ(frame.get()->pixel[index], value(c.shades[i])) << "offset " << c.first_column + i;
  }
}

using enum Shade;
INSTANTIATE_TEST_SUITE_P(
    Cases, GlowRowNearLeftEdge,
    testing::Values(
        // Column 0, u 0.3748, v 0.2300, t -0.14: targets -2 -1 0 0 1. The later mid replaces
        // the core at column 0; -2 and -1 lie before the frame.
        GlowCase{"TJustBelowZeroInRow0", 1010, 0, 0, {kMid, kOuter, kBlack}},
        // Column 0 in row 1, u 0.4872, v 0.1640, t -0.32: -2 and -1 are columns 318 and 319
        // of row 0.
        GlowCase{"TJustBelowZeroInRow1", 541, 1, -2, {kOuter, kMid, kMid, kOuter, kBlack}},
        // Column 0, u 0.1068, v 0.5166, t 0.41: targets -1 0 0 1 2; the core wins column 0.
        GlowCase{"TBetweenZeroAndOne", 0, 0, 0, {kCore, kMid, kOuter, kBlack}},
        // Column 2, u 0.4117, v 0.2659, t 1.85: targets 0 0 1 2 3, no outer left of column 0.
        GlowCase{"TBetweenOneAndTwo", 17203, 0, 0, {kMid, kCore, kMid, kOuter, kBlack}},
        // Column 1 in row 1, u = v = 0.2559, t exactly 1: targets -1 0 1 2 3, all distinct;
        // -1 is column 319 of row 0.
        GlowCase{
            "TExactlyOne", 618422, 1, -2, {kBlack, kOuter, kMid, kCore, kMid, kOuter, kBlack}}),
    [](const testing::TestParamInfo<GlowCase>& info) { return std::string(info.param.name); });

// Runs of frames against the exact model: every pixel and value agrees, and no write leaves
// the frame (it sits between guard pages). The library keeps drawing from its own sequence, so
// a frame that took more or fewer draws would throw every later frame off.
class BoltFrameRun : public testing::TestWithParam<uint32_t> {};

TEST_P(BoltFrameRun, MatchesTheExactModelFrameByFrame) {
  GuardedFrame frame;
  ExactModel model(GetParam());
  demo_seed(GetParam());
  for (int32_t n = 0; n < 1500; n++) {
    frame.clear();
    BoltParams params = render_bolt_frame(frame.get());
    ExactModel::Frame expected = model.render();
    ASSERT_EQ(params.start_column, expected.params.start_column) << "frame " << n;
    ASSERT_EQ(params.wait_ms, expected.params.wait_ms) << "frame " << n;
    ASSERT_EQ(std::bit_cast<uint32_t>(params.core), std::bit_cast<uint32_t>(expected.params.core))
        << "frame " << n;
    ASSERT_EQ(params.mid, expected.params.mid) << "frame " << n;
    ASSERT_EQ(params.outer, expected.params.outer) << "frame " << n;
    ASSERT_EQ(params.flash, expected.params.flash) << "frame " << n;
    ASSERT_EQ(std::memcmp(frame.get()->pixel, expected.pixel.data(), sizeof(WorkFrame)), 0)
        << "frame " << n;
  }
}

// Each frame, seeded afresh, leaves the source exactly 484 draws further on.
TEST_P(BoltFrameRun, TakesExactly484DrawsPerFrame) {
  GuardedFrame frame;
  ExactModel sequence(GetParam());
  for (int32_t n = 0; n < 1500; n++) {
    demo_seed(sequence.state());
    frame.clear();
    render_bolt_frame(frame.get());
    for (int i = 0; i < 484; i++) sequence.draw();
    ExactModel next = sequence;
    for (int i = 0; i < 4; i++) ASSERT_EQ(demo_random(), next.draw()) << "frame " << n;
  }
}

// Beside the demo's own seed: the seed whose first two draws are 32767, and two seeds whose
// first frames have a glow row that sums to within 2^-15 of a whole column (299.99997 in
// row 14, and exactly 256 in row 2), where single-precision sums would move the bolt.
INSTANTIATE_TEST_SUITE_P(Seeds, BoltFrameRun,
                         testing::Values(953u, 1u, 1519540229u, 1501690u, 3607553u));

}  // namespace
