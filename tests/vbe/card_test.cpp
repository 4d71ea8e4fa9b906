// The diagnostics against the emulated card and its built-in BIOS: the report of the card's
// own table, the fill test on screen. The display module's path end to end, on this BIOS as
// on the ROM images, is rom_vbe_test.cpp's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "dos/dos.h"
#include "tests/vbe/test_pc.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

namespace {

using vbetest::ProbeFrontEnd;
using vbetest::TestPc;

// Reads the printed report back line by line, in order: version, OEM string, list heading, then
// one line per mode of the card's default table.
TEST(VbeOnTheCard, ReportListsTheCardsTable) {
  TestPc pc;
  ASSERT_EQ(vbe_open(), 1);
  vbe_print_modes();
  std::istringstream report(pc.output());
  std::string line;

  const VbeInfoBlock* info =
      static_cast<const VbeInfoBlock*>(dos_flat(vbe_context.controller_info));
  // The version word holds the major number in its high byte and the minor in its low byte, so
  // 0x0200 prints as 2.0.
  char expected[128];
  std::snprintf(expected, sizeof expected, "VBE Version: %d.%d", info->VbeVersion >> 8,
                info->VbeVersion & 0xFF);
  ASSERT_TRUE(std::getline(report, line));
  EXPECT_EQ(line, expected);
  // Pins the value itself; the comparison above would also pass if the block and the report shared
  // a wrong version.
  EXPECT_EQ(line, "VBE Version: 2.0");
  ASSERT_TRUE(std::getline(report, line));
  EXPECT_EQ(line,
            std::string("VBE Oem    : ") + static_cast<const char*>(dos_flat(info->OemStringPtr)));
  EXPECT_GT(line.size(), std::strlen("VBE Oem    : "));
  ASSERT_TRUE(std::getline(report, line));
  EXPECT_EQ(line, "ModeList: ");

  const std::vector<pc::VideoMode> table = pc::default_mode_table();
  ASSERT_FALSE(table.empty());
  for (const pc::VideoMode& m : table) {
    // Packed pixel (4) for palette modes, direct colour (6) for the others.
    std::snprintf(expected, sizeof expected, "Mode = 0x%x\tx=%4d\ty=%4d\tbits=%d\tMM=%d", m.number,
                  m.width, m.height, m.bits_per_pixel, m.bits_per_pixel == 8 ? 4 : 6);
    ASSERT_TRUE(std::getline(report, line)) << expected;
    EXPECT_EQ(line, expected);
  }
  // A mode reported beyond the table would leave a line here.
  EXPECT_FALSE(std::getline(report, line)) << line;
  vbe_close();
}

// The fill test on screen; a second 4F06h after the mode set makes the pitch wider.
TEST(VbeOnTheCard, FillTestShowsOnScreen) {
  // 0 keeps the pitch the mode set gives; 512 pixels of 16 bits make it 1024 bytes.
  for (uint16_t pixels_per_line : {0, 512}) {
    SCOPED_TRACE(pixels_per_line);
    auto front_end = std::make_unique<ProbeFrontEnd>(std::vector<pc::BiosKey>{'a', 'b', 'c'});
    // Ownership moves into the options and then the PC, so this plain pointer is kept to reach the
    // probe afterwards.
    ProbeFrontEnd* probe = front_end.get();
    TestPc::Options options;
    options.front_end = std::move(front_end);
    TestPc pc(std::move(options));
    pc::InterruptHandler bios = pc.machine().real_mode_handler(0x10);
    pc.machine().set_real_mode_handler(0x10, [&](pc::CpuRegisters& r) {
      // Bit 14 of BX asks for the linear frame buffer. AX and BX are read before the BIOS runs,
      // since it returns its status in AX.
      const bool linear_set = r.ax() == 0x4F02 && (r.bx() & 0x4000);
      bios(r);
      if (linear_set && pixels_per_line) {
        pc::CpuRegisters scan;
        scan.eax = 0x4F06;
        scan.ecx = pixels_per_line;
        bios(scan);
        EXPECT_EQ(scan.ax(), 0x004F);
      }
    });
    ASSERT_EQ(vbe_open(), 1);
    vbe_test_mode();
    EXPECT_EQ(pc.output(), "");

    ASSERT_EQ(probe->probe().taken.size(), 3u);
    const pc::Scanout& shown = probe->probe().taken[0].scanout;
    ASSERT_FALSE(shown.console);
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    const int pitch = pixels_per_line ? pixels_per_line * 2 : 640;
    // The fill is 153600 contiguous bytes whatever the pitch: 240 rows at 640 bytes, but only 150
    // at 1024, where the rows below stay 0.
    const int painted_rows = 320 * 240 * 2 / pitch;
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        uint16_t pixel;
        std::memcpy(&pixel, &shown.pixels[(y * 320 + x) * 2], 2);
        wrong += pixel != (y < painted_rows ? 0x2710 : 0);
      }
    }
    EXPECT_EQ(wrong, 0);
    const uint8_t* memory = pc.machine().card().memory().data();
    uint32_t touched = 0;
    // Starts at byte 153600, just past the fill, so a single stray nonzero byte in the rest of
    // card memory counts.
    for (uint32_t i = 320 * 240 * 2; i < pc.machine().card().memory().size(); ++i) {
      touched += memory[i] != 0;
    }
    EXPECT_EQ(touched, 0u);
    for (const auto& taken : probe->probe().taken) EXPECT_FALSE(taken.console);
    // The three pictures taken were graphics; by the time the test returns, the card is back on
    // its text console.
    EXPECT_TRUE(pc.machine().card().console());
    vbe_close();
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
  }
}

}  // namespace
