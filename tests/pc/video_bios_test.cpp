// The built-in video BIOS through interrupt 10h in real mode: its ROM, the VBE blocks field
// by field, mode sets with and without linear frame buffer and clearing, windows and
// physical mappings, the controls, every refusal, and the machine configurations.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/pc/video_fixture.h"

namespace pc::test {
namespace {

// Drives a machine's video BIOS through the fixture's int10() and checks the answers against two
// other views: the bytes in display() and the picture that card().scanout() derives from the
// card's state. The tests share the caller's block, the 4 MiB default configuration and changes_,
// which gathers one entry per switch between console and graphics. Most expected numbers follow
// from this demo mode, whose line takes 640 bytes and whose frame takes 240 * 640 = 153600. Order
// matters within a test, because a mode set resets state that later calls read. The configuration
// tests call start() with their own VideoConfig before the first interrupt.
constexpr uint16_t kMode320x240x16 = 0x152;

class BiosTest : public VideoTest {
 protected:
  // The caller's block before 4F00h: a signature and a filler in the rest.
  void prepare_block(const char* signature, uint8_t filler) {
    // The filler goes in first so that the signature lands on top of it. A nonzero filler such as
    // CCh lets a test tell a byte the BIOS cleared from one it never touched. Four bytes are
    // copied, so the signature must have at least that many.
    std::memset(block(), filler, 512);
    std::memcpy(block(), signature, 4);
  }
  // Follows a real-mode segment:offset pointer to its linear address and reads up to the
  // terminating zero, so the pointer must lead to a terminated string.
  std::string rom_string(uint32_t far) {
    return reinterpret_cast<const char*>(FlatMemory::at(far_to_linear(far)));
  }
  // Reads exactly count words and does not stop at FFFFh, so a caller can check the end marker
  // itself, or its absence.
  std::vector<uint16_t> rom_words(uint32_t far, size_t count) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i < count; ++i)
      words.push_back(get16(FlatMemory::at(far_to_linear(far)) + 2 * i));
    return words;
  }
  // The whole of display memory as a DPMI physical mapping shows it.
  uint8_t* mapping() {
    // Function 0800h takes the address and the size as register pairs and returns the linear
    // address in BX:CX. Both inputs are fixed here, so this helper suits only the default base and
    // memory size; the test with another base maps the memory itself.
    CpuRegisters regs;
    regs.eax = dpmi::kPhysicalAddressMapping;
    regs.ebx = 0xE000;  // BX:CX = E0000000h
    regs.esi = 0x0040;  // SI:DI = 4 MiB
    machine().dpmi().handle(regs);
    EXPECT_FALSE(regs.carry());
    return FlatMemory::at(uint32_t{regs.bx()} << 16 | regs.cx());
  }
};

TEST_F(BiosTest, RomIsAProperOptionRomHoldingStringsAndModeList) {
  const uint8_t* rom = FlatMemory::at(kRomStart);
  EXPECT_EQ(rom[0], 0x55);
  EXPECT_EQ(rom[1], 0xAA);
  // Byte 2 of an option ROM gives its length in units of 512 bytes. Zero would let the checksum
  // loop below pass without reading anything, hence the ASSERT.
  const uint32_t size = rom[2] * 512u;
  ASSERT_GT(size, 0u);
  // The sum is kept modulo 256: a valid option ROM adds up to zero over its stated length.
  uint8_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + rom[i]);
  EXPECT_EQ(sum, 0);
  ASSERT_EQ(rom[3], 0xE9);  // JMP near to the initialisation, which returns far
  // The displacement at offset 4 counts from the end of the three-byte jump, which is offset 6.
  // The byte it leads to must be CBh, a far return.
  EXPECT_EQ(rom[6 + get16(rom + 4)], 0xCB);
  for (uint32_t i = size; i < kRomEnd - kRomStart; ++i) ASSERT_EQ(rom[i], 0) << i;
}

// Every byte of the ROM area is first set to A5h, so a constructor that skipped the bytes it
// expects to be zero already would leave A5h behind. The first image is copied out because rom
// points at the live memory that the second BIOS overwrites.
TEST_F(BiosTest, ABiosMadeOverARomThatHeldOtherBytesWritesTheSameRom) {
  const uint8_t* rom = FlatMemory::at(kRomStart);
  const std::vector<uint8_t> first(rom, rom + (kRomEnd - kRomStart));
  std::memset(machine().memory().rom_for_writing(), 0xA5, kRomEnd - kRomStart);
  IoBus io;  // no card: the power-on mode set reaches nothing
  BuiltinVideoBios again(machine().memory(), io, VideoConfig{});
  EXPECT_TRUE(std::equal(first.begin(), first.end(), rom));
}

// The signature "VBE2" on entry asks for the 512-byte form with the 2.0 fields. The CCh filler
// makes the zero check at the end meaningful.
TEST_F(BiosTest, ControllerInformationInItsVbe2Form) {
  prepare_block("VBE2", 0xCC);
  EXPECT_EQ(int10(0x4F00).ax(), 0x004F);
  const uint8_t* b = block();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "VESA");
  EXPECT_EQ(get16(b + 4), 0x0200);
  EXPECT_EQ(get32(b + 10) & 1, 1u);  // the DAC switches to 8 bits
  // 64 units of 64 KiB are the 4 MiB of the default card.
  EXPECT_EQ(get16(b + 18), 64);      // TotalMemory, in 64 KiB
  EXPECT_EQ(get16(b + 20), 0x0100);  // OemSoftwareRev
  for (int field : {6, 14, 22, 26, 30}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(get32(b + field) >> 16, 0xC000u);  // every pointer leads into the ROM
  }
  EXPECT_EQ(rom_string(get32(b + 6)), "Lightning PC VBE 2.0 Video BIOS");
  EXPECT_EQ(rom_string(get32(b + 22)), "Lightning PC");
  EXPECT_EQ(rom_string(get32(b + 26)), "Lightning VBE Video");
  EXPECT_EQ(rom_string(get32(b + 30)), "Rev. 1.00");

  // The order counts as well as the contents, and the closing FFFFh is part of the comparison: 23
  // modes and the marker make 24 words.
  const std::vector<uint16_t> expected = {0x100, 0x101, 0x103, 0x105, 0x107, 0x10D, 0x10E, 0x10F,
                                          0x110, 0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117,
                                          0x118, 0x119, 0x11A, 0x150, 0x151, 0x152, 0x153, 0xFFFF};
  EXPECT_EQ(rom_words(get32(b + 14), expected.size()), expected);
  for (int i = 34; i < 512; ++i) ASSERT_EQ(b[i], 0) << i;  // reserved and OEM data cleared
}

// Any caller that does not sign with "VBE2" may have reserved just 256 bytes, so the second half
// of the block must keep its filler.
TEST_F(BiosTest, ControllerInformationInItsVbe1Form) {
  prepare_block("VESA", 0xCC);
  EXPECT_EQ(int10(0x4F00).ax(), 0x004F);
  const uint8_t* b = block();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "VESA");
  EXPECT_EQ(get16(b + 4), 0x0200);
  EXPECT_EQ(get32(b + 6) >> 16, 0xC000u);
  EXPECT_EQ(get32(b + 14) >> 16, 0xC000u);
  EXPECT_EQ(get16(b + 18), 64);
  for (int i = 20; i < 256; ++i) ASSERT_EQ(b[i], 0) << i;      // no 2.0 fields
  for (int i = 256; i < 512; ++i) ASSERT_EQ(b[i], 0xCC) << i;  // 256 bytes, not one more
}

TEST_F(BiosTest, ModeInformationOf320x240x16FieldByField) {
  std::memset(block(), 0xCC, 256);
  EXPECT_EQ(int10(0x4F01, 0, kMode320x240x16).ax(), 0x004F);
  const uint8_t* b = block();
  // 009Bh has bits 0, 1, 3, 4 and 7 set. Bit 7 is the linear frame buffer: a mode without it reads
  // 001Bh, and a mode that does not fit the memory loses bit 0 and reads 009Ah.
  EXPECT_EQ(get16(b + 0), 0x009B);  // supported, colour, graphics, linear frame buffer
  EXPECT_EQ(b[2], 0x07);            // window A: exists, readable, writable
  EXPECT_EQ(b[3], 0x00);            // no window B
  EXPECT_EQ(get16(b + 4), 64);      // granularity, KiB
  EXPECT_EQ(get16(b + 6), 64);      // size, KiB
  EXPECT_EQ(get16(b + 8), 0xA000);
  EXPECT_EQ(get16(b + 10), 0x0000);
  // The window function is a far pointer to real code: MOV AX,4F05h; INT 10h; RETF. A program can
  // far-call it with BX and DX loaded instead of raising the interrupt.
  const uint32_t win_func = get32(b + 12);
  EXPECT_EQ(win_func >> 16, 0xC000u);
  const uint8_t* code = FlatMemory::at(far_to_linear(win_func));
  EXPECT_EQ(std::vector<uint8_t>(code, code + 6),
            (std::vector<uint8_t>{0xB8, 0x05, 0x4F, 0xCD, 0x10, 0xCB}));
  EXPECT_EQ(get16(b + 16), 640);  // BytesPerScanLine
  EXPECT_EQ(get16(b + 18), 320);
  EXPECT_EQ(get16(b + 20), 240);
  EXPECT_EQ(b[22], 8);  // character cell
  EXPECT_EQ(b[23], 8);
  EXPECT_EQ(b[24], 1);   // planes
  EXPECT_EQ(b[25], 16);  // BitsPerPixel
  EXPECT_EQ(b[26], 1);   // banks
  EXPECT_EQ(b[27], 6);   // direct colour
  EXPECT_EQ(b[28], 0);   // bank size
  // 4194304 / 153600 is 27.3, so 27 whole screens fit; the field holds the count less one.
  EXPECT_EQ(b[29], 26);  // 27 screens fit in 4 MiB: 26 beyond the first
  EXPECT_EQ(b[30], 1);
  // Pairs of size and bit position: red 5 bits at 11, green 6 at 5, blue 5 at 0, then no reserved
  // bits.
  EXPECT_EQ(std::vector<uint8_t>(b + 31, b + 40),
            (std::vector<uint8_t>{5, 11, 6, 5, 5, 0, 0, 0, 0}));  // RGB565
  EXPECT_EQ(get32(b + 40), 0xE0000000u);                          // PhysBasePtr
  EXPECT_EQ(get32(b + 44), 153600u);                              // off-screen memory
  // (4194304 - 153600) / 1024 gives 3946 KiB left behind the visible frame.
  EXPECT_EQ(get16(b + 48), ((4u << 20) - 153600) / 1024);
  for (int i = 50; i < 256; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(BiosTest, ModeInformationOfAn8BitAndA32BitMode) {
  ASSERT_EQ(int10(0x4F01, 0, 0x101).ax(), 0x004F);  // 640x480, 256 colours
  const uint8_t* b = block();
  EXPECT_EQ(get16(b + 0), 0x009B);
  EXPECT_EQ(get16(b + 16), 640);
  EXPECT_EQ(b[23], 16);
  EXPECT_EQ(b[25], 8);
  EXPECT_EQ(b[27], 4);  // packed pixel
  // A frame takes 640 * 480 = 307200 bytes; 13 fit in 4 MiB, so the field holds 12.
  EXPECT_EQ(b[29], 12);
  EXPECT_EQ(std::vector<uint8_t>(b + 31, b + 40), std::vector<uint8_t>(9, 0));

  ASSERT_EQ(int10(0x4F01, 0, 0x10F).ax(), 0x004F);  // 320x200, 32 bits
  EXPECT_EQ(get16(b + 16), 1280);
  EXPECT_EQ(b[25], 32);
  EXPECT_EQ(b[27], 6);
  // 320 * 200 * 4 = 256000 bytes; 16 screens fit, less one.
  EXPECT_EQ(b[29], 15);
  // Red, green and blue have 8 bits each at 16, 8 and 0, and the reserved byte sits at 24. The
  // closing 2 says that programs may use that reserved byte.
  EXPECT_EQ(std::vector<uint8_t>(b + 31, b + 40),
            (std::vector<uint8_t>{8, 16, 8, 8, 8, 0, 8, 24, 2}));
  EXPECT_EQ(get32(b + 40), 0xE0000000u);
}

// Bits 14 and 15 of the mode word: linear or windowed, memory cleared or kept.
TEST_F(BiosTest, SetModeHonoursLinearAndKeepMemoryBits) {
  for (uint16_t flags : {0x0000, 0x4000, 0x8000, 0xC000}) {
    SCOPED_TRACE(testing::Message() << std::hex << flags);
    const bool linear = flags & 0x4000, keep = flags & 0x8000;
    // Text mode comes first so that each pass enters graphics afresh. The fill must follow it, or
    // the text mode set could disturb the bytes the keep check relies on.
    ASSERT_EQ(int10(0x0003).ax(), 0x0003);
    std::memset(display(), 0x5A, display_size());
    EXPECT_EQ(int10(0x4F02, kMode320x240x16 | flags).ax(), 0x004F);
    EXPECT_EQ(display()[0], keep ? 0x5A : 0x00);
    EXPECT_EQ(display()[display_size() - 1], keep ? 0x5A : 0x00);
    const CpuRegisters current = int10(0x4F03);
    EXPECT_EQ(current.ax(), 0x004F);
    // The current mode is reported with both flag bits as they were given, so 8152h comes back as
    // 8152h.
    EXPECT_EQ(current.bx(), kMode320x240x16 | flags);
    EXPECT_EQ((dispi_read(dispi::kEnable) & dispi::kLinearFrameBuffer) != 0, linear);
    // In a linear mode the bank call answers status 03h, invalid in the current mode; in a
    // windowed mode bank 1 is accepted.
    EXPECT_EQ(int10(0x4F05, 0x0000, 0, 1).ax(), linear ? 0x034F : 0x004F);
  }
}

TEST_F(BiosTest, WindowAtEachBankAndPhysicalMappingShowTheSameMemory) {
  ASSERT_EQ(int10(0x4F02, 0x101).ax(), 0x004F);
  uint8_t* physical = mapping();
  uint8_t* window = FlatMemory::at(kVgaWindowStart);
  // Each bank is written through one view and read through the other: for bank 5 the window's
  // first byte is offset 50000h of the mapping. The window pointer stays the same throughout,
  // while the bank call changes what lies behind it.
  for (uint16_t bank = 0; bank < 64; ++bank) {
    ASSERT_EQ(int10(0x4F05, 0x0000, 0, bank).ax(), 0x004F) << bank;
    EXPECT_EQ(int10(0x4F05, 0x0100).dx(), bank);
    window[0] = static_cast<uint8_t>(bank);
    window[0xFFFF] = static_cast<uint8_t>(~bank);
    physical[bank * 0x10000u + 0x1234] = static_cast<uint8_t>(bank * 3);
    EXPECT_EQ(window[0x1234], static_cast<uint8_t>(bank * 3));
  }
  // Checked only after all 64 banks are written: if two banks shared memory, the later write would
  // have replaced the earlier value.
  for (uint32_t bank = 0; bank < 64; ++bank) {
    ASSERT_EQ(physical[bank * 0x10000], static_cast<uint8_t>(bank));
    ASSERT_EQ(physical[bank * 0x10000 + 0xFFFF], static_cast<uint8_t>(~bank));
    ASSERT_EQ(display()[bank * 0x10000], static_cast<uint8_t>(bank));
  }
}

TEST_F(BiosTest, DemoModeScansOutExactlyItsFrameOfRgb565) {
  ASSERT_EQ(int10(0x4F02, kMode320x240x16 | 0x4000).ax(), 0x004F);
  uint8_t* frame = mapping();
  // Mixing in i >> 9 keeps the pattern from repeating every 256 bytes, so a scanout with shifted
  // lines would not match by chance.
  for (uint32_t i = 0; i < 153600; ++i) frame[i] = static_cast<uint8_t>(i ^ (i >> 9));
  frame[153600] = 0xEE;  // the next line is not shown
  const Scanout s = card().scanout();
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 240);
  EXPECT_EQ(s.bits_per_pixel, 16);
  ASSERT_EQ(s.pixels.size(), 153600u);
  EXPECT_EQ(std::memcmp(s.pixels.data(), frame, 153600), 0);
}

TEST_F(BiosTest, ScanLineLengthSubfunctions) {
  ASSERT_EQ(int10(0x4F02, kMode320x240x16 | 0x4000).ax(), 0x004F);
  struct Case {
    uint8_t bl;
    uint16_t cx;
    uint16_t bytes, pixels, lines;
  };
  // The cases run in order on one mode: the get in the second row reads back the 321 pixels set by
  // the first. The longest line is 4194304 / 240 = 17476 bytes, or 8738 pixels of two bytes.
  const Case cases[] = {
      {0x00, 321, 642, 321, (4u << 20) / 642},  // in pixels
      {0x01, 0, 642, 321, (4u << 20) / 642},    // get
      {0x02, 801, 802, 401, (4u << 20) / 802},  // in bytes: the next whole pixel
      {0x00, 100, 640, 320, (4u << 20) / 640},  // never shorter than the screen
      {0x03, 0, 17476, 8738, 240},              // the longest that fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BL=" << int(c.bl) << " CX=" << c.cx);
    const CpuRegisters r = int10(0x4F06, c.bl, c.cx);
    EXPECT_EQ(r.ax(), 0x004F);
    EXPECT_EQ(r.bx(), c.bytes);
    EXPECT_EQ(r.cx(), c.pixels);
    EXPECT_EQ(r.dx(), c.lines);
  }
  EXPECT_EQ(int10(0x4F06, 0x00, 8738).ax(), 0x004F);  // the maximum itself is taken
}

TEST_F(BiosTest, DisplayStartAndScanLineMoveTheScanout) {
  ASSERT_EQ(int10(0x4F02, kMode320x240x16 | 0x4000).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F06, 0x00, 400).bx(), 800);
  // BL=80h is the variant that waits for the vertical retrace; it takes the same coordinates.
  for (uint8_t bl : {0x00, 0x80}) {
    ASSERT_EQ(int10(0x4F07, bl, 10, 5).ax(), 0x004F);
    const CpuRegisters start = int10(0x4F07, 0x01);
    EXPECT_EQ(start.cx(), 10);
    EXPECT_EQ(start.dx(), 5);
  }
  for (uint32_t i = 0; i < 800 * 250; ++i) display()[i] = static_cast<uint8_t>(i * 13 + i / 800);
  const Scanout s = card().scanout();
  ASSERT_EQ(s.pixels.size(), 153600u);
  for (int y = 0; y < 240; ++y) {
    ASSERT_EQ(std::memcmp(s.pixels.data() + y * 640, display() + (5 + y) * 800 + 20, 640), 0) << y;
  }
}

TEST_F(BiosTest, DacWidthSwitchesInPaletteModes) {
  ASSERT_EQ(int10(0x4F02, 0x101).ax(), 0x004F);
  // BH carries the wanted width and BL=0 means set; BL=1 reads the width back.
  CpuRegisters r = int10(0x4F08, 0x0800);
  EXPECT_EQ(r.ax(), 0x004F);
  EXPECT_EQ(r.bh(), 8);
  EXPECT_EQ(card().scanout().dac_bits, 8);
  EXPECT_EQ(int10(0x4F08, 0x0001).bh(), 8);
  r = int10(0x4F08, 0x0600);
  EXPECT_EQ(r.bh(), 6);
  EXPECT_EQ(card().scanout().dac_bits, 6);
  ASSERT_EQ(int10(0x4F02, 0x101).ax(), 0x004F);
  // Eight bits are set on purpose before the mode set, which would otherwise have nothing to
  // reset. Bit 15 of the mode keeps display memory but not the DAC width.
  int10(0x4F08, 0x0800);
  ASSERT_EQ(int10(0x4F02, 0x101 | 0x8000).ax(), 0x004F);
  EXPECT_EQ(int10(0x4F08, 0x0001).bh(), 6);  // a mode set starts at 6 bits
}

// One call that must fail, with the mode it is made in. In status, AL=4Fh says the function exists
// and AH says why it failed: 1 failed, 2 not supported by the hardware, 3 invalid in the current
// mode.
struct Refusal {
  const char* what;
  uint16_t mode;  // set first (through 4F02h)
  uint16_t ax, bx, cx, dx;
  uint16_t status;
};

TEST_F(BiosTest, EveryRefusalAnswersItsStatus) {
  constexpr uint16_t kLinear = kMode320x240x16 | 0x4000;
  constexpr uint16_t kWindowed = 0x101;
  const Refusal refusals[] = {
      {"mode info of an unknown mode", 0x03, 0x4F01, 0, 0x1FF, 0, 0x014F},
      {"mode info of a VGA mode", 0x03, 0x4F01, 0, 0x013, 0, 0x014F},
      {"unknown mode", 0x03, 0x4F02, 0x1FF, 0, 0, 0x014F},
      {"linear VGA mode", 0x03, 0x4F02, 0x4013, 0, 0, 0x014F},
      {"save/restore, no such subfunction", 0x03, 0x4F04, 0, 0x0F, 3, 0x014F},
      {"window in text mode", 0x03, 0x4F05, 0, 0, 0, 0x034F},
      {"window in a linear mode", kLinear, 0x4F05, 0, 0, 0, 0x034F},
      {"window B", kWindowed, 0x4F05, 0x0001, 0, 0, 0x014F},
      {"window, no such subfunction", kWindowed, 0x4F05, 0x0200, 0, 0, 0x014F},
      {"window beyond memory", kWindowed, 0x4F05, 0, 0, 64, 0x014F},
      {"scan line in text mode", 0x03, 0x4F06, 0, 400, 0, 0x034F},
      {"scan line, no such subfunction", kLinear, 0x4F06, 0x04, 0, 0, 0x014F},
      {"scan line that does not fit", kLinear, 0x4F06, 0x00, 8739, 0, 0x024F},
      {"scan line in bytes that does not fit", kLinear, 0x4F06, 0x02, 17478, 0, 0x024F},
      {"display start in mode 13h", 0x13, 0x4F07, 0, 0, 0, 0x034F},
      {"display start, no such subfunction", kLinear, 0x4F07, 0x02, 0, 0, 0x014F},
      {"display start past memory", kLinear, 0x4F07, 0, 0, 6314, 0x014F},
      {"DAC width in direct colour", kLinear, 0x4F08, 0x0800, 0, 0, 0x034F},
      {"DAC width get in direct colour", kLinear, 0x4F08, 0x0001, 0, 0, 0x034F},
      {"DAC, no such subfunction", kWindowed, 0x4F08, 0x0002, 0, 0, 0x014F},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // The mode is set anew for each row, so no row depends on what an earlier one left. The value
    // goes into BX as it is and may carry the linear bit or name a VGA mode.
    ASSERT_EQ(int10(0x4F02, r.mode).ax(), 0x004F);
    EXPECT_EQ(int10(r.ax, r.bx, r.cx, r.dx).ax(), r.status);
  }
  ASSERT_EQ(int10(0x4F02, kLinear).ax(), 0x004F);
  // 4 MiB hold 6553 whole lines of 640 bytes, and 6553 - 240 = 6313. Starting at 6314, the last
  // shown line would end beyond memory, as the table above expects.
  EXPECT_EQ(int10(0x4F07, 0, 0, 6313).ax(), 0x004F);  // the last start that fits
}

TEST_F(BiosTest, UnknownFunctionsDoNotAnswer4Fh) {
  for (uint16_t ax : {0x4F09, 0x4F0A, 0x4F4F, 0x4FFF}) {
    SCOPED_TRACE(ax);
    // AL=4Fh is how a caller recognises a supported VBE function, so only AL is checked here.
    EXPECT_NE(int10(ax).al(), 0x4F);
  }
}

// A block that does not lie in conventional memory is refused and nothing is written.
TEST_F(BiosTest, BlocksOutsideConventionalMemoryAreRefused) {
  struct Target {
    uint16_t es, di;
  };
  const std::vector<uint8_t> rom(FlatMemory::at(kRomStart), FlatMemory::at(kRomStart) + 0x8000);
  // In turn: 128 bytes below A0000h, too few for either block; the video window; the ROM; and
  // 10FFE0h, above the first megabyte.
  for (const Target& t : {Target{0x9FF8, 0x0000}, Target{0xA000, 0x0000}, Target{0xC000, 0x0000},
                          Target{0xFFFF, 0xFFF0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << t.es << ":" << t.di);
    EXPECT_EQ(int10(0x4F00, 0, 0, 0, t.es, t.di).ax(), 0x014F);
    EXPECT_EQ(int10(0x4F01, 0, kMode320x240x16, 0, t.es, t.di).ax(), 0x014F);
    // Function 4F04h takes its buffer in ES:BX, so the offset goes in the BX argument here instead
    // of DI.
    EXPECT_EQ(int10(0x4F04, t.di, 0x0F, 0x01, t.es).ax(), 0x014F);
  }
  EXPECT_EQ(std::memcmp(rom.data(), FlatMemory::at(kRomStart), rom.size()), 0);

  // "VBE2" asks for 512 bytes: at 9FF0:0000 only 256 are left.
  std::memcpy(FlatMemory::at(0x9FF00), "VBE2", 4);
  // 9FF0:0000 is 9FF00h, and 512 bytes from there would run 256 bytes into the video window.
  EXPECT_EQ(int10(0x4F00, 0, 0, 0, 0x9FF0).ax(), 0x014F);
  EXPECT_EQ(std::memcmp(FlatMemory::at(0x9FF00), "VBE2", 4), 0);
  // A block of 256 bytes there ends exactly at A0000h: it fits.
  std::memset(FlatMemory::at(0x9FF00), 0, 4);
  // With the signature gone, the call needs just the 256-byte form.
  EXPECT_EQ(int10(0x4F00, 0, 0, 0, 0x9FF0).ax(), 0x004F);
  EXPECT_EQ(std::memcmp(FlatMemory::at(0x9FF00), "VESA", 4), 0);
  EXPECT_EQ(int10(0x4F01, 0, kMode320x240x16, 0, 0x9FF0).ax(), 0x004F);
}

// The program's two roads: the mode set raised directly, VBE through the host's 0300h.
TEST_F(BiosTest, ReachedDirectlyAndThroughTheHost) {
  CpuRegisters direct;
  direct.eax = 0x0013;
  machine().raise(0x10, direct);
  EXPECT_FALSE(card().console());

  prepare_block("VBE2", 0);
  constexpr uint32_t kCall = 0x30000;
  // Zeroed, so DI is 0 and the block address is the segment's start. The host loads the real-mode
  // registers from this structure.
  dpmi::RealModeCall call{};
  call.eax = 0x4F00;
  call.es = kBlockSegment;
  std::memcpy(FlatMemory::at(kCall), &call, sizeof call);
  CpuRegisters host;
  host.eax = dpmi::kSimulateRealModeInterrupt;
  host.ebx = 0x10;
  // The structure is passed as ES:EDI. The flat address serves as the offset, which requires the
  // data selector to have base zero.
  host.es = machine().dpmi().data_selector();
  host.edi = kCall;
  machine().raise(0x31, host);
  // Carry reports only whether the host carried out the simulation. The BIOS's own status comes
  // back in the structure, which is why it is copied out of memory again.
  ASSERT_FALSE(host.carry());
  std::memcpy(&call, FlatMemory::at(kCall), sizeof call);
  EXPECT_EQ(call.eax & 0xFFFF, 0x004Fu);
  EXPECT_EQ(std::memcmp(block(), "VESA", 4), 0);
}

TEST_F(BiosTest, Mode13AndBackToTextModeTellTheFrontEnd) {
  EXPECT_EQ(int10(0x0F00).al(), 0x03);
  FlatMemory::at(kVgaWindowStart)[100] = 0x77;
  int10(0x0013);
  // An entry is false when graphics takes over and true when the console returns.
  EXPECT_EQ(changes_, (std::vector<bool>{false}));
  EXPECT_EQ(FlatMemory::at(kVgaWindowStart)[100], 0);  // cleared
  const CpuRegisters mode = int10(0x0F00);
  EXPECT_EQ(mode.al(), 0x13);
  EXPECT_EQ(mode.ah(), 40);
  FlatMemory::at(kVgaWindowStart)[100] = 0x77;
  Scanout s = card().scanout();
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.bits_per_pixel, 8);
  EXPECT_EQ(s.pixels[100], 0x77);
  // A mode set loads the default palette, so a program that draws at once gets the standard
  // colours.
  EXPECT_TRUE(std::equal(s.palette.begin(), s.palette.end(), default_vga_palette().begin()));

  int10(0x0093);  // bit 7: the memory stays
  EXPECT_EQ(FlatMemory::at(kVgaWindowStart)[100], 0x77);
  // The no-clear bit stays visible in the reported mode, so 93h is returned rather than 13h.
  EXPECT_EQ(int10(0x0F00).al(), 0x93);
  // Going from one graphics mode to another is no switch, so the front end hears nothing new.
  EXPECT_EQ(changes_.size(), 1u);

  int10(0x0003);
  EXPECT_EQ(changes_, (std::vector<bool>{false, true}));
  EXPECT_TRUE(card().scanout().console);
  EXPECT_EQ(int10(0x0F00).ah(), 80);
  EXPECT_EQ(get16(FlatMemory::at(0xB8000)), 0x0720);  // blank text
}

// The display changes once per switch between console and graphics, whatever the path.
TEST_F(BiosTest, ModeSetsChangeTheDisplayOncePerSwitch) {
  struct Step {
    uint16_t ax, bx;
    std::vector<bool> changes;
  };
  // Each row lists the whole history up to that step, so the rows depend on their order. Rows two
  // to four stay in graphics and add nothing; 4F02h with a VGA mode number must count like the
  // plain mode set.
  const Step steps[] = {
      {0x4F02, kMode320x240x16 | 0x4000, {false}},
      {0x4F02, 0x101, {false}},
      {0x0013, 0, {false}},
      {0x4F02, 0x10E, {false}},
      {0x4F02, 0x0003, {false, true}},
      {0x4F02, 0x0013, {false, true, false}},
      {0x0003, 0, {false, true, false, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.ax << " " << step.bx);
    int10(step.ax, step.bx);
    EXPECT_EQ(changes_, step.changes);
  }
}

// A ROM programming the card's registers itself gets the picture our BIOS gets.
TEST_F(BiosTest, RawPortsGiveTheSameScanoutAsTheBios) {
  ASSERT_EQ(int10(0x4F02, kMode320x240x16 | 0x4000).ax(), 0x004F);
  // 352 pixels are 704 bytes per line, and the start at (4, 9) lies at 9 * 704 + 8 = 6344.
  ASSERT_EQ(int10(0x4F06, 0x00, 352).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F07, 0x00, 4, 9).ax(), 0x004F);
  for (uint32_t i = 0; i < 704 * 260; ++i) display()[i] = static_cast<uint8_t>(i * 31 + i / 700);
  const Scanout by_bios = card().scanout();

  int10(0x0003);
  // The no-clear flag is essential: the pixels drawn above are the ones compared, and clearing
  // would wipe them. The three writes that follow repeat the line length and start given to the
  // BIOS.
  dispi_mode(320, 240, 16, dispi::kLinearFrameBuffer | dispi::kNoClearMemory);
  dispi_write(dispi::kVirtWidth, 352);
  dispi_write(dispi::kXOffset, 4);
  dispi_write(dispi::kYOffset, 9);
  const Scanout by_ports = card().scanout();
  EXPECT_EQ(by_ports.pixels, by_bios.pixels);
  EXPECT_EQ(by_ports.width, by_bios.width);

  // Mode 13h: the standard register values, written one by one.
  int10(0x0013);
  for (int i = 0; i < 64000; ++i) FlatMemory::at(kVgaWindowStart)[i] = static_cast<uint8_t>(i * 3);
  const Scanout vga_by_bios = card().scanout();
  // Leaving through the console makes the register writes below perform the switch to graphics
  // themselves; bit 7 preserves the 64000 pixels for the comparison.
  int10(0x0083);  // text mode, memory kept
  ASSERT_TRUE(card().console());
  IoBus& io = machine().io();
  io.out8(vga::kMiscWrite, 0x63);
  // Values for sequencer registers 0 to 4. A word write sends the index in the low byte and the
  // data in the high byte, so the last one is 0E04h.
  const uint8_t sequencer[] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
  for (int i = 0; i < 5; ++i)
    io.out16(vga::kSequencerIndex, static_cast<uint16_t>(sequencer[i] << 8 | i));
  const uint8_t graphics[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
  for (int i = 0; i < 9; ++i)
    io.out16(vga::kGraphicsIndex, static_cast<uint16_t>(graphics[i] << 8 | i));
  // Reading this status register resets the attribute controller's flip-flop. That controller
  // takes index and data through one port in turn, so without the read the first index could be
  // taken as data.
  io.in8(vga::kInputStatus1);
  for (int i = 0; i < 16; ++i) {
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
  }
  io.out8(vga::kAttribute, 0x10);
  io.out8(vga::kAttribute, 0x41);
  // An index written without this bit cuts the palette off from the display, as the writes above
  // did. Setting it last turns the picture back on.
  io.out8(vga::kAttribute, vga::kAttributePaletteOn);
  const Scanout vga_by_ports = card().scanout();
  EXPECT_FALSE(vga_by_ports.console);
  EXPECT_EQ(vga_by_ports.pixels, vga_by_bios.pixels);
  EXPECT_EQ(vga_by_ports.palette, vga_by_bios.palette);
  EXPECT_EQ(changes_.back(), false);
}

TEST_F(BiosTest, SaveAndRestoreStateBringsTheModeBack) {
  ASSERT_EQ(int10(0x4F02, 0x101).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F06, 0x00, 700).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F07, 0x00, 8, 3).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F05, 0x0000, 0, 2).ax(), 0x004F);
  ASSERT_EQ(int10(0x4F08, 0x0800).bh(), 8);
  IoBus& io = machine().io();
  // The DAC takes red, green and blue in succession after the index. F0h and 80h need more than 6
  // bits, so the switch to 8 bits has to come before.
  io.out8(vga::kDacWriteIndex, 7);
  for (uint8_t v : {0xF0, 0x80, 0x10}) io.out8(vga::kDacData, v);
  for (uint32_t i = 0; i < 700 * 490; ++i) display()[i] = static_cast<uint8_t>(i * 5);
  const Scanout before = card().scanout();

  // DL=0 asks for the buffer size, returned in BX in units of 64 bytes. CX selects the parts to
  // save: 0Fh takes all four, and 0 yields size 0.
  const CpuRegisters size = int10(0x4F04, 0, 0x0F, 0x00);
  EXPECT_EQ(size.ax(), 0x004F);
  ASSERT_GT(size.bx(), 0);
  // At most 2048 bytes keeps the guard byte checked below inside the 4096 filled with CCh.
  ASSERT_LE(size.bx() * 64u, 2048u);
  EXPECT_EQ(int10(0x4F04, 0, 0x00, 0x00).bx(), 0);
  const uint16_t buffer = 0x3000;
  std::memset(FlatMemory::at(0x30000), 0xCC, 4096);
  EXPECT_EQ(int10(0x4F04, 0, 0x0F, 0x01, buffer, 0).ax(), 0x004F);
  EXPECT_EQ(FlatMemory::at(0x30000)[size.bx() * 64], 0xCC);  // within the size it stated

  // The saved state is too small to hold the picture, so display memory must survive the detour
  // through text mode for the pixels to match afterwards.
  int10(0x0003 | 0x80);
  ASSERT_TRUE(card().console());
  EXPECT_EQ(int10(0x4F04, 0, 0x0F, 0x02, buffer, 0).ax(), 0x004F);
  const Scanout after = card().scanout();
  EXPECT_FALSE(after.console);
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(after.palette, before.palette);
  EXPECT_EQ(after.dac_bits, 8);
  EXPECT_EQ(int10(0x4F03).bx(), 0x101);
  EXPECT_EQ(int10(0x4F05, 0x0100).dx(), 2);
  EXPECT_EQ(int10(0x4F06, 0x01).cx(), 700);
}

// ---- machine configurations ----------------------------------------------------------

TEST_F(BiosTest, WithoutVbeTheBlockStaysAsTheCallerWroteIt) {
  VideoConfig video;
  video.vbe = false;
  start(video);
  prepare_block("VBE2", 0x00);
  // A lone marker inside a zeroed block, so that clearing the block would show as well as filling
  // it.
  block()[100] = 0x3C;
  const std::vector<uint8_t> written(block(), block() + 512);
  EXPECT_NE(int10(0x4F00).al(), 0x4F);
  EXPECT_EQ(std::vector<uint8_t>(block(), block() + 512), written);
  EXPECT_NE(int10(0x4F02, kMode320x240x16).al(), 0x4F);
  int10(0x0013);  // the VGA BIOS is still there
  EXPECT_FALSE(card().console());
}

TEST_F(BiosTest, TableWithoutLinearFrameBufferAndWithoutEndMarker) {
  VideoConfig video;
  video.modes = {{0x152, 320, 240, 16, false}, {0x120, 512, 384, 8}};
  video.end_marker = false;
  start(video);
  prepare_block("VBE2", 0);
  ASSERT_EQ(int10(0x4F00).ax(), 0x004F);
  const std::vector<uint16_t> list = rom_words(get32(block() + 14), 3);
  EXPECT_EQ(list[0], 0x152);
  EXPECT_EQ(list[1], 0x120);
  // With end_marker off, the word after the last mode must be something other than FFFFh.
  EXPECT_NE(list[2], 0xFFFF);

  ASSERT_EQ(int10(0x4F01, 0, 0x152).ax(), 0x004F);
  // 009Bh without bit 7. In step with that, the frame buffer address is 0 and a set with bit 14 is
  // refused, while the windowed set works.
  EXPECT_EQ(get16(block()), 0x001B);
  EXPECT_EQ(get32(block() + 40), 0u);
  EXPECT_EQ(int10(0x4F02, 0x152 | 0x4000).ax(), 0x014F);
  EXPECT_EQ(int10(0x4F02, 0x152).ax(), 0x004F);
  EXPECT_EQ(int10(0x4F01, 0, 0x101).ax(), 0x014F);  // not in this table
}

TEST_F(BiosTest, EmptyModeList) {
  VideoConfig video;
  video.empty_mode_list = true;
  start(video);
  prepare_block("VBE2", 0);
  ASSERT_EQ(int10(0x4F00).ax(), 0x004F);
  // The pointer still leads to a list, whose first word is already the end marker.
  EXPECT_EQ(rom_words(get32(block() + 14), 1)[0], 0xFFFF);
  EXPECT_EQ(int10(0x4F02, kMode320x240x16).ax(), 0x014F);
}

TEST_F(BiosTest, OtherMemorySizeAndPhysicalAddress) {
  VideoConfig video;
  video.memory_size = 1u << 20;
  video.physical_base = 0xD0000000u;
  start(video);
  prepare_block("VBE2", 0);
  ASSERT_EQ(int10(0x4F00).ax(), 0x004F);
  EXPECT_EQ(get16(block() + 18), 16);
  ASSERT_EQ(int10(0x4F01, 0, kMode320x240x16).ax(), 0x004F);
  EXPECT_EQ(get32(block() + 40), 0xD0000000u);
  // 1048576 / 153600 is 6.8: six whole screens, less one.
  EXPECT_EQ(block()[29], 5);  // six screens in 1 MiB
  ASSERT_EQ(int10(0x4F01, 0, 0x107).ax(), 0x004F);
  // Mode 107h needs 1280 * 1024 = 1310720 bytes, more than 1 MiB, so bit 0 is clear while the
  // other attributes remain.
  EXPECT_EQ(get16(block()), 0x009A);  // listed, but too big for this memory
  EXPECT_EQ(int10(0x4F02, 0x107).ax(), 0x014F);
  // The refused set left the machine in text mode, where the scan line function does not apply.
  EXPECT_EQ(int10(0x4F06, 0x03).ax(), 0x034F);

  ASSERT_EQ(int10(0x4F02, kMode320x240x16 | 0x4000).ax(), 0x004F);
  // 1048576 / 240 is 4369 bytes; dividing and multiplying by 2 rounds down to whole 16-bit pixels,
  // 4368.
  EXPECT_EQ(int10(0x4F06, 0x03).bx(), (1u << 20) / 240 / 2 * 2);
  const uint32_t view = machine().memory().map_physical(0xD0000000u, 1u << 20);
  ASSERT_NE(view, 0u);
  // The last byte shows that the mapping reaches the end of the smaller memory at the new base.
  FlatMemory::at(view)[(1u << 20) - 1] = 0x99;
  EXPECT_EQ(display()[(1u << 20) - 1], 0x99);
}

}  // namespace
}  // namespace pc::test
