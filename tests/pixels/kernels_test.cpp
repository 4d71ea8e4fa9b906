// The page's loops: every 16-bit colour as the canvas's RGBA word, the same as its XRGB8888
// pixel, at every place in a run (the vector code's body and its rest); and the comparison
// of two pictures' bytes, told apart by any one byte anywhere.
#include "pixels/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixels/xrgb8888.h"

namespace {

TEST(KernelsTest, EverySixteenBitColourIsTheCanvassWordOfItsXrgbPixel) {
  std::vector<uint16_t> colours(0x10000 + 7);  // a run whose length no vector divides
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint16_t>(i * 40503u);
  std::vector<uint32_t> rgba(colours.size());
  pixels::rgb565_to_rgba8888(colours.data(), rgba.data(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    ASSERT_EQ(rgba[i], pixels::rgba_of_xrgb(pixels::xrgb_of_rgb565(colours[i])))
        << std::hex << colours[i];
  }
  uint8_t bytes[4];
  std::memcpy(bytes, &rgba[0], 4);  // 0 * 40503: black, opaque
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0, 0xFF}));
  const uint32_t red = pixels::rgba_of_xrgb(0xFF0000);
  std::memcpy(bytes, &red, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
}

TEST(KernelsTest, TwoPicturesDifferByAnyOneByte) {
  const size_t size = 320 * 240 * 2 + 5;  // whole blocks of 64 bytes and a rest
  std::vector<uint8_t> a(size), b;
  for (size_t i = 0; i < size; ++i) a[i] = static_cast<uint8_t>(i * 7);
  b = a;
  EXPECT_TRUE(pixels::same_bytes(a.data(), b.data(), size));
  EXPECT_TRUE(pixels::same_bytes(a.data(), b.data(), 0));
  for (const size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{1000}, size - 6, size - 1}) {
    b = a;
    b[at] ^= 0x10;
    EXPECT_FALSE(pixels::same_bytes(a.data(), b.data(), size)) << "at " << at;
    EXPECT_TRUE(pixels::same_bytes(a.data(), b.data(), at)) << "before " << at;
  }
}

}  // namespace
