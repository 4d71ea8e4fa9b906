// The card's pixel formats to XRGB8888: each channel widened by bit replication, the wide
// loops against single pixels, and scan-outs too short or without pixels.
#include "pixels/xrgb8888.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Conversion {
  int bits, dac_bits;
  uint32_t pixel;
  uint32_t xrgb;
};

TEST(ConverterTest, WidensEachChannelByBitReplication) {
  const Conversion cases[] = {
      {16, 6, 0xF800, 0xFF0000},     {16, 6, 0x07E0, 0x00FF00}, {16, 6, 0x001F, 0x0000FF},
      {16, 6, 0x0821, 0x080408},     {16, 6, 0x2710, 0x21E384}, {15, 6, 0x7C00, 0xFF0000},
      {15, 6, 0x03E0, 0x00FF00},     {15, 6, 0x8421, 0x080808}, {24, 6, 0x123456, 0x123456},
      {32, 6, 0xAA123456, 0x123456}, {8, 6, 1, 0x55AAFF},       {8, 8, 1, 0x152A3F},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, pixel " << std::hex << c.pixel);
    pc::Scanout s;
    s.console = false;
    s.width = 2;
    s.height = 1;
    s.bits_per_pixel = c.bits;
    s.dac_bits = c.dac_bits;
    s.palette[3] = 0x15;
    s.palette[4] = 0x2A;
    s.palette[5] = 0x3F;
    const size_t bytes = s.bytes_per_row() / 2;
    s.pixels.assign(bytes * 2, 0);
    std::memcpy(s.pixels.data() + bytes, &c.pixel, bytes);
    std::vector<uint32_t> out;
    pixels::to_xrgb8888(s, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{0u, c.xrgb}));
  }
}

// Every 16-bit value in one picture, so that the wide loops convert them, beside the
// channels widened one pixel at a time; and 24 bits a pixel, whose last pixel is read apart.
TEST(ConverterTest, WholePicturesConvertAsSinglePixelsDo) {
  const auto widen = [](uint32_t v, int bits) {
    return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4);
  };
  for (const int bits : {15, 16}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    pc::Scanout s;
    s.console = false;
    s.width = 256;
    s.height = 256;
    s.bits_per_pixel = bits;
    s.pixels.resize(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) std::memcpy(&s.pixels[v * 2], &v, 2);
    std::vector<uint32_t> out(70000, 0xDEAD);  // a longer picture's before it
    pixels::to_xrgb8888(s, out);
    ASSERT_EQ(out.size(), 65536u);
    for (uint32_t v = 0; v < 65536; ++v) {
      const uint32_t r = bits == 16 ? v >> 11 : (v >> 10) & 31;
      const uint32_t g = bits == 16 ? widen((v >> 5) & 63, 6) : widen((v >> 5) & 31, 5);
      const uint32_t expected = (widen(r, 5) << 16) | (g << 8) | widen(v & 31, 5);
      if (out[v] != expected) FAIL() << "pixel " << std::hex << v << ": " << out[v];
    }
  }
  pc::Scanout s;
  s.console = false;
  s.width = 37;
  s.height = 3;
  s.bits_per_pixel = 24;
  for (int i = 0; i < 37 * 3 * 3; ++i) s.pixels.push_back(static_cast<uint8_t>(i * 7));
  std::vector<uint32_t> out;
  pixels::to_xrgb8888(s, out);
  ASSERT_EQ(out.size(), 111u);
  for (size_t i = 0; i < 111; ++i) {
    const uint8_t* b = &s.pixels[i * 3];
    ASSERT_EQ(out[i], (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]) << "pixel " << i;
  }
}

TEST(ConverterTest, ConsoleAndShortScanoutsAreSafe) {
  std::vector<uint32_t> out(5, 1);
  pixels::to_xrgb8888(pc::Scanout{}, out);
  EXPECT_TRUE(out.empty());
  pc::Scanout s;
  s.console = false;
  s.width = 4;
  s.height = 4;
  s.bits_per_pixel = 16;
  s.pixels.assign(6, 0xFF);  // three pixels where sixteen belong
  pixels::to_xrgb8888(s, out);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out[2], 0xFFFFFFu);
  EXPECT_EQ(out[3], 0u);
}

}  // namespace
