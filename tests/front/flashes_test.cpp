// Flashes: relative luminance, the softened picture (every colour the card's 16-bit mode
// has stays below a flash's step) and the count of a run's flashes on small frames.
#include "front/flashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixels/xrgb8888.h"

namespace {

TEST(FlashesTest, RelativeLuminanceOfTheSrgbColours) {
  struct Case {
    uint32_t xrgb;
    double luminance;
  };
  const Case cases[] = {
      {0x000000, 0.0},       {0xFFFFFF, 1.0},    {0xFF0000, 0.2126},
      {0x00FF00, 0.7152},    {0x0000FF, 0.0722}, {0x808080, 0.21586},
      {0x0A0A0A, 0.0030353}, {0xFF000000, 0.0},  // the unused top byte counts for nothing
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(front::relative_luminance(c.xrgb), c.luminance, 1e-5) << std::hex << c.xrgb;
  }
}

// Every colour of the card's 16-bit mode, softened, is at most the softened luminance, and
// one already that dark is left as it is; white becomes the brightest grey that dark.
TEST(FlashesTest, ASoftenedPixelIsNeverBrighterThanItsThresholdAndDarkOnesStayExact) {
  for (uint32_t v = 0; v < 0x10000; ++v) {
    const uint32_t xrgb = pixels::xrgb_of_rgb565(static_cast<uint16_t>(v));
    const uint32_t soft = front::softened(xrgb);
    const double before = front::relative_luminance(xrgb);
    ASSERT_LE(front::relative_luminance(soft), front::kSoftenedMost) << std::hex << xrgb;
    if (before <= front::kSoftenedMost) {
      ASSERT_EQ(soft, xrgb) << std::hex << xrgb;
    } else {  // as bright as it may be, give or take a step of each channel
      ASSERT_GT(front::relative_luminance(soft), front::kSoftenedMost / 2) << std::hex << xrgb;
    }
  }
  const uint32_t grey = front::softened(0xFFFFFF);
  EXPECT_EQ(grey, (grey & 0xFF) * 0x010101u);
  EXPECT_GT(front::relative_luminance(grey + 0x010101), front::kSoftenedMost);
  EXPECT_LT(front::kSoftenedMost, front::kFlashStep);
  // A hue is kept: bright red stays red.
  EXPECT_EQ(front::softened(0xFF0000) & 0x00FFFF, 0u);
}

// Frames of eight pixels, each shown for 100 ms unless said: which turns count as flashes,
// and the most in one second.
TEST(FlashesTest, FlashesAreCountedAsTheGuidelinesDefineThem) {
  constexpr uint32_t k = 0x000000, w = 0xFFFFFF, light = 0xE8E8E8, dim = 0x404040;
  using Frame = std::vector<uint32_t>;
  const Frame black(8, k), white(8, w);
  struct Case {
    std::string what;
    std::vector<Frame> frames;
    std::vector<uint32_t> pauses;  // empty: 100 ms each
    uint64_t flashes;
    uint32_t most;
  };
  const std::vector<Case> cases = {
      {"black and white in turn", {black, white, black, white, black, white}, {}, 3, 3},
      {"white held counts once", {black, white, white, white, black}, {}, 1, 1},
      {"two pixels of eight: a quarter", {black, {w, w, k, k, k, k, k, k}}, {}, 1, 1},
      {"one pixel of eight: less", {black, {w, k, k, k, k, k, k, k}}, {}, 0, 0},
      {"a step below a tenth", {black, Frame(8, 0x1A1A1A), black, Frame(8, 0x1A1A1A)}, {}, 0, 0},
      {"from a picture not below 0.8", {Frame(8, light), white, Frame(8, light), white}, {}, 0, 0},
      {"from a dim one", {Frame(8, dim), white}, {}, 1, 1},
      {"a second apart, in two windows", {black, white, black, white}, {500, 1000, 0, 100}, 2, 1},
      {"within a second, in one", {black, white, black, white}, {500, 999, 0, 100}, 2, 2},
  };
  for (const Case& c : cases) {
    front::FlashCounter counter;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      counter.add(c.frames[i], c.pauses.empty() ? 100 : c.pauses[i]);
    }
    EXPECT_EQ(counter.flashes(), c.flashes) << c.what;
    EXPECT_EQ(counter.most_in_a_second(), c.most) << c.what;
    EXPECT_EQ(counter.frames(), c.frames.size()) << c.what;
  }
}

}  // namespace
