// Packing work frames into RGB565 and presenting them to a frame buffer.
#include "demo/frame.h"

#include <gtest/gtest.h>

#include <cstring>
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
