// Packing work frames into RGB565 and presenting them to a frame buffer.
#include "demo/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "tests/demo/guarded_memory.h"

namespace {

using demo_test::GuardedBlock;

struct Packing {
  uint32_t work;
  uint16_t screen;
};

// The values the effect draws, then the edges of each channel.
constexpr Packing kPackings[] = {
    {0x00000000, 0x0000},  // black
    {0xFFFFFFFF, 0xFFFF},  // white flash
    {0x0000F900, 0x001F},  // blue 249
    {0x0000D100, 0x001A},  // blue 209
    {0x00006300, 0x000C},  // blue 99
    {0x0000CE00, 0x0019},  // blue 206
    {0x00000700, 0x0000},  // blue 7: non-zero, but black on screen
    {0x000000FF, 0x0000},  // bits 0-7 only
    {0xF8FCF800, 0xFFFF},  // the smallest channels that still give white
    {0xF7FBF700, 0xF7DE},  // one below them in each channel
    {0xFF000000, 0xF800},  // red alone
    {0x00FF0000, 0x07E0},  // green alone
    {0x0000FF00, 0x001F},  // blue alone
    {0x08040800, 0x0821},  // the lowest bit that survives in each channel
    {0x07030700, 0x0000},  // the highest bits that are dropped
};

TEST(PackRgb565, PacksEveryPixelByTheTable) {
  constexpr int32_t n = sizeof kPackings / sizeof kPackings[0];
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  // Every pixel position gets a table entry, with its ignored low byte varied too.
  for (int32_t i = 0; i < kFramePixels; i++) {
    work->pixel[i] = (kPackings[i % n].work & 0xFFFFFF00u) | (static_cast<uint32_t>(i * 7) & 0xFF);
  }
  std::memset(screen->pixel, 0xA5, sizeof screen->pixel);
  pack_rgb565(work.get(), screen.get());
  for (int32_t i = 0; i < kFramePixels; i++) {
    ASSERT_EQ(screen->pixel[i], kPackings[i % n].screen)
        << "pixel " << i << " from " << std::hex << work->pixel[i];
  }
}

// A pixel packed as the layouts define it: each channel's top bits.
uint16_t packed(uint32_t pixel) {
  const uint32_t red = (pixel >> 24) & 0xFF, green = (pixel >> 16) & 0xFF,
                 blue = (pixel >> 8) & 0xFF;
  return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// The first pixel of `screen` that is not `work`'s packed, or -1.
int32_t first_wrong(const WorkFrame& work, const ScreenFrame& screen) {
  for (int32_t i = 0; i < kFramePixels; i++) {
    if (screen.pixel[i] != packed(work.pixel[i])) return i;
  }
  return -1;
}

// Pixels that pack to black but are not 0, and to white but are not 0xFFFFFFFF, beside the
// two themselves: a frame of any of them is packed whole, however its runs fall.
constexpr uint32_t kBlacks[] = {0x00000000, 0x070307FF, 0x000000FF, 0x07000000, 0x00030000};
constexpr uint32_t kWhites[] = {0xFFFFFFFF, 0xF8FCF800, 0xFFFFFF00, 0xFCFEF8A5};

// A uniform frame with one other pixel, at the start and end of blocks, of runs and of the
// frame: every pixel comes out as it packs, the lone one and its neighbours alike.
TEST(PackRgb565, ALonePixelInAUniformFrame) {
  constexpr uint32_t kLone[] = {0x0000F900, 0x08000000, 0x00040000, 0x00000800,
                                0xFFFFFFFF, 0x00000000, 0xF7FBF700};
  constexpr int32_t kAt[] = {0,   1,     2,     14,    15,    16,    17,    31,
                             32,  127,   128,   129,   255,   256,   319,   320,
                             639, 76543, 76544, 76783, 76784, 76785, 76798, 76799};
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  for (const uint32_t background : {kBlacks[0], kBlacks[1], kWhites[0], kWhites[1]}) {
    for (const uint32_t lone : kLone) {
      for (const int32_t at : kAt) {
        for (uint32_t& p : work->pixel) p = background;
        work->pixel[at] = lone;
        std::memset(screen->pixel, 0xA5, sizeof screen->pixel);
        pack_rgb565(work.get(), screen.get());
        ASSERT_EQ(first_wrong(*work, *screen), -1)
            << std::hex << lone << " at " << std::dec << at << " on " << std::hex << background;
      }
    }
  }
}

// Frames of runs of random lengths, each of black pixels, of white ones, of pixels that pack
// to black or white without all being either, or of any pixels at all, one after another in
// random order: blocks whole and cut, runs that meet without a mixed block between them, and
// runs to the end of the frame.
TEST(PackRgb565, RunsOfBlackWhiteAndAnythingInAnyOrder) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  uint32_t x = 2024;
  const auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x;
  };
  for (int frame = 0; frame < 300; frame++) {
    for (int32_t i = 0; i < kFramePixels;) {
      // Short runs as often as long ones; a multiple of the block now and then.
      int32_t length = static_cast<int32_t>(next() >> 16) % (next() & 1 ? 40 : 900) + 1;
      if (next() % 4 == 0) length = (length + 15) / 16 * 16;
      const uint32_t kind = next() % 5;
      for (int32_t k = 0; k < length && i < kFramePixels; k++, i++) {
        const uint32_t r = next();
        work->pixel[i] = kind == 0   ? kBlacks[0]
                         : kind == 1 ? kWhites[0]
                         : kind == 2 ? kBlacks[(r >> 8) % std::size(kBlacks)]
                         : kind == 3 ? kWhites[(r >> 8) % std::size(kWhites)]
                                     : r;
      }
    }
    std::memset(screen->pixel, 0xA5, sizeof screen->pixel);
    pack_rgb565(work.get(), screen.get());
    const int32_t wrong = first_wrong(*work, *screen);
    ASSERT_EQ(wrong, -1) << "frame " << frame << ": pixel " << wrong << " from " << std::hex
                         << work->pixel[wrong < 0 ? 0 : wrong];
  }
}

// The frame buffer has one end against a guard page, so any access past the image at that end
// faults; the accessible bytes beyond the other end must keep their contents.
class PresentFrame : public testing::TestWithParam<GuardedBlock::Align> {};

TEST_P(PresentFrame, CopiesTheImageByteForByteAndNothingElse) {
  auto screen = std::make_unique<ScreenFrame>();
  uint32_t x = 12345;
  for (uint16_t& p : screen->pixel) {
    x = x * 1664525u + 1013904223u;
    p = static_cast<uint16_t>(x >> 16);
  }
  GuardedBlock buffer(kScreenFrameBytes, GetParam());
  ASSERT_GT(buffer.slack_size(), 0u);
  std::memset(buffer.slack_begin(), 0x5A, buffer.slack_size());
  std::memset(buffer.data(), 0xC3, buffer.size());

  present_frame(screen.get(), buffer.data());

  EXPECT_EQ(std::memcmp(buffer.data(), screen->pixel, kScreenFrameBytes), 0);
  for (size_t i = 0; i < buffer.slack_size(); i++) {
    ASSERT_EQ(buffer.slack_begin()[i], 0x5A) << "slack byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, PresentFrame,
                         testing::Values(GuardedBlock::Align::kStart, GuardedBlock::Align::kEnd),
                         [](const testing::TestParamInfo<GuardedBlock::Align>& info) {
                           return info.param == GuardedBlock::Align::kStart ? "GuardBefore"
                                                                            : "GuardAfter";
                         });

}  // namespace
