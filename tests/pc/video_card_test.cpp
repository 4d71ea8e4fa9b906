// The video card driven through its ports alone: the VBE registers, the VGA register file,
// the DAC, the scan-out of each pixel format and the converter to XRGB8888.
#include <algorithm>

#include "tests/pc/video_fixture.h"

namespace pc::test {
namespace {

using CardTest = VideoTest;

TEST_F(CardTest, IdRegisterTakesOnlyTheVersionsItSpeaks) {
  EXPECT_EQ(dispi_read(dispi::kId), dispi::kId5);
  dispi_write(dispi::kId, dispi::kId0);
  EXPECT_EQ(dispi_read(dispi::kId), dispi::kId0);
  dispi_write(dispi::kId, dispi::kId5 + 1);
  EXPECT_EQ(dispi_read(dispi::kId), dispi::kId0);
  dispi_write(dispi::kId, 0xB0C4);
  EXPECT_EQ(dispi_read(dispi::kId), 0xB0C4);
  EXPECT_EQ(dispi_read(dispi::kVideoMemory64K), 64);
}

TEST_F(CardTest, GetCapsReadsTheMaximaInsteadOfTheMode) {
  dispi_write(dispi::kXres, 320);
  dispi_write(dispi::kEnable, dispi::kGetCaps);
  EXPECT_EQ(dispi_read(dispi::kXres), dispi::kMaxXres);
  EXPECT_EQ(dispi_read(dispi::kYres), dispi::kMaxYres);
  EXPECT_EQ(dispi_read(dispi::kBpp), dispi::kMaxBpp);
  dispi_write(dispi::kEnable, 0);
  EXPECT_EQ(dispi_read(dispi::kXres), 320);
}

TEST_F(CardTest, EnablingClearsAllDisplayMemoryUnlessTold) {
  std::memset(display(), 0xAA, display_size());
  dispi_mode(320, 240, 16, dispi::kNoClearMemory);
  EXPECT_EQ(display()[0], 0xAA);
  EXPECT_EQ(display()[display_size() - 1], 0xAA);

  dispi_mode(320, 240, 16, 0);
  EXPECT_EQ(display()[0], 0);
  EXPECT_EQ(display()[display_size() - 1], 0);

  // Rewriting ENABLE while on changes flags only: no clear, no reset of the scan line.
  dispi_write(dispi::kVirtWidth, 400);
  display()[5] = 0x77;
  dispi_write(dispi::kEnable, dispi::kEnabled | dispi::kDac8Bit);
  EXPECT_EQ(display()[5], 0x77);
  EXPECT_EQ(dispi_read(dispi::kVirtWidth), 400);
}

// Bytes written where the card never sees them, through a mapping of its memory and through
// the VGA window, on pages far apart with untouched pages between: every alias reads them as
// zero after the clear, and writes through the mapping still reach the card.
TEST_F(CardTest, EnablingClearsWhatWasWrittenThroughEveryAlias) {
  const uint32_t size = display_size();
  const uint32_t view = machine().memory().map_physical(card().memory().physical(), size);
  ASSERT_NE(view, 0u);
  uint8_t* through_view = FlatMemory::at(view);
  uint8_t* through_window = FlatMemory::at(kVgaWindowStart);  // bank 0
  const uint32_t offsets[] = {0, 4095, 7 * 4096 + 3, 0xFFFF, 2u << 20, size - 4096, size - 1};
  for (uint32_t at : offsets) through_view[at] = 0x5A;
  through_window[0x1234] = 0x66;
  dispi_mode(320, 240, 16, 0);
  for (uint32_t at : offsets) {
    EXPECT_EQ(through_view[at], 0) << at;
    EXPECT_EQ(display()[at], 0) << at;
  }
  EXPECT_EQ(through_window[0x1234], 0);
  EXPECT_EQ(display()[0x1234], 0);
  EXPECT_EQ(std::count(display(), display() + size, 0), static_cast<std::ptrdiff_t>(size));
  through_view[size - 1] = 0x42;
  EXPECT_EQ(display()[size - 1], 0x42);
  EXPECT_TRUE(machine().memory().unmap_physical(view));
}

TEST_F(CardTest, ModesItCannotShowStayOff) {
  struct Case {
    uint16_t xres, yres, bpp;
  };
  for (const Case& c : {Case{320, 240, 12}, Case{320, 240, 4}, Case{0, 240, 16}, Case{320, 0, 16},
                        Case{16001, 1, 8}, Case{1, 12001, 8}, Case{1600, 1200, 32}}) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres << "x" << c.bpp);
    display()[0] = 0x55;
    dispi_mode(c.xres, c.yres, c.bpp, 0);
    EXPECT_EQ(dispi_read(dispi::kEnable) & dispi::kEnabled, 0);
    EXPECT_EQ(display()[0], 0x55);
    EXPECT_TRUE(card().console());
  }
  EXPECT_TRUE(changes_.empty());
}

TEST_F(CardTest, ResolutionIsFixedWhileTheModeIsOn) {
  dispi_mode(320, 240, 16, 0);
  dispi_write(dispi::kXres, 640);
  dispi_write(dispi::kBpp, 8);
  EXPECT_EQ(dispi_read(dispi::kXres), 320);
  EXPECT_EQ(dispi_read(dispi::kBpp), 16);
}

TEST_F(CardTest, VirtualWidthIsNeverNarrowerThanTheScreenAndMustFit) {
  dispi_mode(320, 240, 16, 0);
  EXPECT_EQ(dispi_read(dispi::kVirtWidth), 320);
  EXPECT_EQ(dispi_read(dispi::kVirtHeight), (4u << 20) / 640);
  dispi_write(dispi::kVirtWidth, 100);
  EXPECT_EQ(dispi_read(dispi::kVirtWidth), 320);
  dispi_write(dispi::kVirtWidth, 1000);
  EXPECT_EQ(dispi_read(dispi::kVirtWidth), 1000);
  EXPECT_EQ(dispi_read(dispi::kVirtHeight), (4u << 20) / 2000);
  dispi_write(dispi::kVirtWidth, 60000);  // 240 lines of 120,000 bytes do not fit
  EXPECT_EQ(dispi_read(dispi::kVirtWidth), 1000);
}

TEST_F(CardTest, BankBeyondMemoryIsIgnored) {
  dispi_mode(640, 480, 8, 0);
  dispi_write(dispi::kBank, 63);
  EXPECT_EQ(dispi_read(dispi::kBank), 63);
  FlatMemory::at(kVgaWindowStart)[0xFFFF] = 0x42;
  EXPECT_EQ(display()[display_size() - 1], 0x42);
  dispi_write(dispi::kBank, 64);
  EXPECT_EQ(dispi_read(dispi::kBank), 63);
}

TEST_F(CardTest, AttributeFlipFlopAlternatesAndInputStatusResetsIt) {
  IoBus& io = machine().io();
  io.in8(vga::kInputStatus1);
  io.out8(vga::kAttribute, 0x12);
  io.out8(vga::kAttribute, 0x0A);  // index 12h, then its data
  io.out8(vga::kAttribute, 0x13);
  io.out8(vga::kAttribute, 0x05);  // the flip-flop is back at the index
  io.out8(vga::kAttribute, 0x12);
  EXPECT_EQ(io.in8(vga::kAttributeRead), 0x0A);
  io.in8(vga::kInputStatus1);  // mid-pair: the next write is an index again
  io.out8(vga::kAttribute, 0x13 | vga::kAttributePaletteOn);
  EXPECT_EQ(io.in8(vga::kAttribute), 0x13 | vga::kAttributePaletteOn);
  EXPECT_EQ(io.in8(vga::kAttributeRead), 0x05);
}

TEST_F(CardTest, RetraceBitTogglesSoPollingLoopsEnd) {
  IoBus& io = machine().io();
  for (uint8_t wanted : {0x08, 0x00, 0x08}) {
    int reads = 0;
    while ((io.in8(vga::kInputStatus1) & 0x08) != wanted) ASSERT_LT(++reads, 10);
  }
}

TEST_F(CardTest, IndexedRegistersReadBackByteAndWordWrites) {
  IoBus& io = machine().io();
  io.out16(vga::kSequencerIndex, 0x0F02);  // index 2, data 0Fh
  io.out8(vga::kGraphicsIndex, 0x05);
  io.out8(vga::kGraphicsData, 0x40);
  io.out16(vga::kCrtcIndex, 0x2813);
  io.out8(vga::kMiscWrite, 0x63);
  io.out8(vga::kSequencerIndex, 0x02);
  EXPECT_EQ(io.in8(vga::kSequencerData), 0x0F);
  io.out8(vga::kGraphicsIndex, 0x05);
  EXPECT_EQ(io.in16(vga::kGraphicsIndex), 0x4005);
  io.out8(vga::kCrtcIndex, 0x13);
  EXPECT_EQ(io.in8(vga::kCrtcData), 0x28);
  EXPECT_EQ(io.in8(vga::kMiscRead), 0x63);
}

TEST_F(CardTest, DacAutoIncrementsAndKeepsItsWidthOfBits) {
  IoBus& io = machine().io();
  io.out8(vga::kDacWriteIndex, 5);
  for (uint8_t v : {0x01, 0x02, 0x03, 0xFF, 0x3F, 0x40}) io.out8(vga::kDacData, v);
  EXPECT_EQ(io.in8(vga::kDacWriteIndex), 7);
  io.out8(vga::kDacReadIndex, 5);
  EXPECT_EQ(io.in8(vga::kDacReadIndex), 0x03);  // DAC state: reading
  std::vector<uint8_t> read(6);
  for (uint8_t& v : read) v = io.in8(vga::kDacData);
  EXPECT_EQ(read, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x3F, 0x3F, 0x00}));  // 6 bits

  dispi_write(dispi::kEnable, dispi::kDac8Bit);
  io.out8(vga::kDacWriteIndex, 9);
  for (uint8_t v : {0xFF, 0x80, 0x41}) io.out8(vga::kDacData, v);
  io.out8(vga::kDacReadIndex, 9);
  for (uint8_t v : {0xFF, 0x80, 0x41}) EXPECT_EQ(io.in8(vga::kDacData), v);
}

TEST_F(CardTest, DefaultPaletteIsTheStandardVgaOne) {
  const auto& p = default_vga_palette();
  const auto entry = [&](int i) { return std::vector<uint8_t>(&p[i * 3], &p[i * 3 + 3]); };
  using V = std::vector<uint8_t>;
  EXPECT_EQ(entry(6), (V{0x2A, 0x15, 0x00}));   // brown
  EXPECT_EQ(entry(15), (V{0x3F, 0x3F, 0x3F}));  // white
  EXPECT_EQ(entry(23), (V{0x18, 0x18, 0x18}));  // a grey
  EXPECT_EQ(entry(32), (V{0x00, 0x00, 0x3F}));  // blue, the hue circle's start
  EXPECT_EQ(entry(40), (V{0x3F, 0x00, 0x00}));  // red
  EXPECT_EQ(entry(80), (V{0x2D, 0x2D, 0x3F}));  // bright, least saturated
  EXPECT_EQ(entry(128), (V{0x0E, 0x0E, 0x1C}));
  EXPECT_EQ(entry(247), (V{0x0B, 0x0C, 0x10}));
  EXPECT_EQ(entry(248), (V{0x00, 0x00, 0x00}));
}

// Each pixel format: a pattern in display memory, a longer scan line and a display start;
// the scan-out holds exactly the visible rows, without the pitch.
TEST_F(CardTest, ScanoutOfEachFormatFollowsDisplayStartAndScanLine) {
  for (uint16_t bpp : {8, 15, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    const int bytes = (bpp + 7) / 8;
    dispi_mode(64, 48, bpp, 0);
    dispi_write(dispi::kVirtWidth, 100);
    dispi_write(dispi::kXOffset, 3);
    dispi_write(dispi::kYOffset, 2);
    const uint32_t pitch = 100 * bytes;
    for (uint32_t i = 0; i < pitch * 60; ++i) display()[i] = static_cast<uint8_t>(i * 7 + i / 97);

    Scanout s = card().scanout();
    ASSERT_FALSE(s.console);
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 48);
    EXPECT_EQ(s.bits_per_pixel, bpp);
    ASSERT_EQ(s.pixels.size(), size_t{64} * 48 * bytes);
    for (int y = 0; y < 48; ++y) {
      const uint8_t* row = display() + (2 + y) * pitch + 3 * bytes;
      ASSERT_EQ(std::memcmp(s.pixels.data() + y * 64 * bytes, row, 64 * bytes), 0) << y;
    }
  }
}

TEST_F(CardTest, ScanoutPastTheEndOfMemoryIsBlackNotAFault) {
  dispi_mode(320, 240, 16, 0);
  std::memset(display(), 0xFF, display_size());
  // Display memory holds 6,553.6 lines of 640 bytes: row 53 is line 6,553, cut at byte 384.
  dispi_write(dispi::kYOffset, 6500);
  Scanout s = card().scanout();
  const size_t row = 640;
  EXPECT_EQ(s.pixels[53 * row + 383], 0xFF);
  EXPECT_EQ(s.pixels[53 * row + 384], 0x00);
  EXPECT_EQ(s.pixels[54 * row], 0x00);
  EXPECT_EQ(s.pixels.back(), 0x00);
  dispi_write(dispi::kXOffset, 0xFFFF);
  dispi_write(dispi::kYOffset, 0xFFFF);
  EXPECT_EQ(card().scanout().pixels.front(), 0x00);
}

// A lent scan-out is the copied one's bytes: display memory itself where its rows lie one
// after another from the display start (which follows the program's drawing), a copy where
// the scan line is longer or the picture runs past the end of memory.
TEST_F(CardTest, ALentScanoutShowsWhatACopyShows) {
  struct Case {
    uint16_t virtual_width, y_offset;
    bool lent;
  };
  const Case cases[] = {{320, 0, true}, {320, 7, true}, {400, 0, false}, {320, 6500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.virtual_width << " " << c.y_offset);
    dispi_mode(320, 240, 16, 0);
    dispi_write(dispi::kVirtWidth, c.virtual_width);
    dispi_write(dispi::kYOffset, c.y_offset);
    for (uint32_t i = 0; i < display_size(); ++i) display()[i] = static_cast<uint8_t>(i * 13);
    Scanout lent;
    card().lend_scanout(lent);
    const Scanout copied = card().scanout();
    EXPECT_EQ(lent.lent.data() != nullptr, c.lent);
    EXPECT_TRUE(std::equal(lent.bytes().begin(), lent.bytes().end(), copied.pixels.begin(),
                           copied.pixels.end()));
    if (c.lent) {
      display()[c.y_offset * 640 + 1] ^= 0xFF;
      EXPECT_EQ(lent.bytes()[1], display()[c.y_offset * 640 + 1]);
    }
  }
  Scanout text;
  dispi_write(dispi::kEnable, 0);
  card().lend_scanout(text);
  EXPECT_TRUE(text.console);
  EXPECT_TRUE(text.bytes().empty());
}

TEST_F(CardTest, ScanoutPaletteHonoursDacWidthAndPixelMask) {
  IoBus& io = machine().io();
  dispi_mode(64, 48, 8, 0);
  Scanout s = card().scanout();
  EXPECT_EQ(s.dac_bits, 6);
  EXPECT_TRUE(std::equal(s.palette.begin(), s.palette.end(), default_vga_palette().begin()));

  io.out8(vga::kDacMask, 0x0F);
  s = card().scanout();
  EXPECT_EQ(s.palette[0x1F * 3], default_vga_palette()[0x0F * 3]);

  dispi_write(dispi::kEnable, dispi::kEnabled | dispi::kDac8Bit);
  io.out8(vga::kDacWriteIndex, 1);
  for (uint8_t v : {0xC8, 0x64, 0x32}) io.out8(vga::kDacData, v);
  s = card().scanout();
  EXPECT_EQ(s.dac_bits, 8);
  EXPECT_EQ(s.palette[0x11 * 3], 0xC8);
}

TEST_F(CardTest, ReusedScanoutKeepsItsBuffer) {
  dispi_mode(320, 240, 16, 0);
  Scanout s;
  card().scanout(s);
  const uint8_t* buffer = s.pixels.data();
  display()[0] = 0x12;
  card().scanout(s);
  EXPECT_EQ(s.pixels.data(), buffer);
  EXPECT_EQ(s.pixels[0], 0x12);
  EXPECT_EQ(s.pixels.size(), 153600u);
}

// The VGA side alone, programmed as a ROM would: 256-colour chain-4 graphics is mode 13h,
// anything else the console.
TEST_F(CardTest, VgaRegistersSelectMode13OrTheConsole) {
  IoBus& io = machine().io();
  const auto set_attribute_mode = [&](uint8_t v) {
    io.in8(vga::kInputStatus1);
    io.out8(vga::kAttribute, vga::kAttrMode | vga::kAttributePaletteOn);
    io.out8(vga::kAttribute, v);
  };
  io.out16(vga::kSequencerIndex, 0x0E04);
  io.out16(vga::kGraphicsIndex, 0x0506);
  EXPECT_TRUE(card().console());
  set_attribute_mode(0x41);
  EXPECT_FALSE(card().console());
  EXPECT_EQ(changes_, (std::vector<bool>{false}));

  for (int i = 0; i < 64000; ++i) display()[i] = static_cast<uint8_t>(i % 251);
  Scanout s = card().scanout();
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.bits_per_pixel, 8);
  EXPECT_EQ(std::memcmp(s.pixels.data(), display(), 64000), 0);
  FlatMemory::at(kVgaWindowStart)[321] = 0xEE;  // the window shows the start of memory
  EXPECT_EQ(card().scanout().pixels[321], 0xEE);

  io.out16(vga::kSequencerIndex, 0x0604);  // chain-4 off
  EXPECT_TRUE(card().console());
  EXPECT_TRUE(card().scanout().pixels.empty());
  EXPECT_EQ(changes_, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace pc::test
