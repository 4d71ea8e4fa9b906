// The built-in BIOS's standard VGA functions: the mode set of text mode 3 and VGA mode 13h
// (their registers, the default palette, the cleared screen) and the current mode.
#include <algorithm>
#include <cstring>

#include "pc/video_bios.h"
#include "pc/video_bios_parts.h"

namespace pc {

using builtin_bios::put16;

namespace {

// 80x25 colour text.
constexpr VgaRegisters kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}};

// 320x200 in 256 colours, chain-4. VBE modes run with the VGA side set so as well.
constexpr VgaRegisters kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x0E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}};

// Light grey on black, the high byte of each text cell.
constexpr uint8_t kTextAttribute = 0x07;
constexpr uint32_t kTextBuffer = 0xB8000;
// Covers B8000h to BFFFFh, 16384 cells of two bytes, so every text page is blanked and not just
// the visible 4000 bytes.
constexpr uint32_t kTextBufferSize = 0x8000;

}  // namespace

// Loads a whole register set, for a mode set as well as for a state restore. The groups differ in
// how they are reached: the sequencer needs a reset around the clock change, the CRTC its protect
// bit off, the attribute controller its index/data toggle in a known position.
void BuiltinVideoBios::program_vga(const VgaRegisters& r) {
  IoBus& io = io_;
  io.out8(vga::kSequencerIndex, 0x00);
  io.out8(vga::kSequencerData, 0x01);  // synchronous reset while the clocks change
  io.out8(vga::kMiscWrite, r.misc);
  for (int i = 1; i < vga::kSequencerCount; ++i) {
    io.out8(vga::kSequencerIndex, static_cast<uint8_t>(i));
    io.out8(vga::kSequencerData, r.sequencer[i]);
  }
  // Register 0 goes last: the 03h in both mode tables ends the reset begun above.
  io.out8(vga::kSequencerIndex, 0x00);
  io.out8(vga::kSequencerData, r.sequencer[0]);
  for (int i = 0; i < vga::kCrtcCount; ++i) {
    io.out8(vga::kCrtcIndex, static_cast<uint8_t>(i));
    // Registers 0-7 are written while the protect bit of register 11h is off.
    io.out8(vga::kCrtcData, i == 0x11 ? r.crtc[i] & 0x7F : r.crtc[i]);
  }
  // Now the register's full value, protect bit included: mode 3 got 0Eh in the loop and gets 8Eh
  // here.
  io.out8(vga::kCrtcIndex, 0x11);
  io.out8(vga::kCrtcData, r.crtc[0x11]);
  for (int i = 0; i < vga::kGraphicsCount; ++i) {
    io.out8(vga::kGraphicsIndex, static_cast<uint8_t>(i));
    io.out8(vga::kGraphicsData, r.graphics[i]);
  }
  // Index and data share port 3C0h and alternate; this read makes the next write an index. Without
  // it the pairs could go in swapped.
  io.in8(vga::kInputStatus1);
  for (int i = 0; i < vga::kAttributeCount; ++i) {
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
    io.out8(vga::kAttribute, r.attribute[i]);
  }
  // The pairs above leave the toggle at index, so this selects no data: it sets the bit that lets
  // the palette drive the screen again.
  io.out8(vga::kAttribute, vga::kAttributePaletteOn);
}

void BuiltinVideoBios::program_standard_mode(uint8_t mode) {
  program_vga(mode == 0x13 ? kMode13 : kMode03);
}

// The counterpart of program_vga, filling the same layout. The index registers are left at the
// last register read.
VgaRegisters BuiltinVideoBios::read_vga() {
  IoBus& io = io_;
  VgaRegisters r{};
  r.misc = io.in8(vga::kMiscRead);
  const auto read_indexed = [&io](uint16_t index_port, uint8_t* into, int count) {
    for (int i = 0; i < count; ++i) {
      io.out8(index_port, static_cast<uint8_t>(i));
      into[i] = io.in8(static_cast<uint16_t>(index_port + 1));
    }
  };
  read_indexed(vga::kSequencerIndex, r.sequencer, vga::kSequencerCount);
  read_indexed(vga::kCrtcIndex, r.crtc, vga::kCrtcCount);
  read_indexed(vga::kGraphicsIndex, r.graphics, vga::kGraphicsCount);
  for (int i = 0; i < vga::kAttributeCount; ++i) {
    // Only an index is written in each pass, so the toggle must be reset every time; otherwise the
    // next index would land as data in the register just read.
    io.in8(vga::kInputStatus1);
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
    r.attribute[i] = io.in8(vga::kAttributeRead);
  }
  io.in8(vga::kInputStatus1);
  io.out8(vga::kAttribute, vga::kAttributePaletteOn);
  return r;
}

// The DAC steps to the next entry after three bytes, so one index write is enough for all 768.
void BuiltinVideoBios::load_default_palette() {
  IoBus& io = io_;
  io.out8(vga::kDacMask, 0xFF);
  io.out8(vga::kDacWriteIndex, 0);
  for (uint8_t v : default_vga_palette()) io.out8(vga::kDacData, v);
}

void BuiltinVideoBios::set_standard_mode(uint8_t mode, bool keep_memory) {
  if (mode != 0x03 && mode != 0x13) return;
  // Registers first, then the VBE side off: the display changes once.
  program_standard_mode(mode);
  // This also drops the 8-bit DAC flag, so it must come before the palette, whose values are 6-bit
  // (at most 3Fh).
  set_dispi(dispi::kEnable, 0);
  load_default_palette();
  if (!keep_memory) {
    if (mode == 0x13) {
      if (uint8_t* window = memory_.real_mode_pointer(kVgaWindowStart, kVgaWindowSize)) {
        std::memset(window, 0, kVgaWindowSize);
      }
    } else if (uint8_t* text = memory_.real_mode_pointer(kTextBuffer, kTextBufferSize)) {
      // Each cell is 0720h, stored as 20h (the blank) and then 07h (the attribute).
      for (uint32_t i = 0; i < kTextBufferSize; i += 2) put16(text + i, kTextAttribute << 8 | ' ');
    }
  }
  mode_ = mode;
  linear_ = false;
  kept_memory_ = keep_memory;
}

// Bit 7 of AL asks to keep the memory: 93h sets mode 13h without clearing it. A mode other than
// 03h or 13h changes nothing.
void BuiltinVideoBios::set_video_mode(CpuRegisters& regs) {
  set_standard_mode(regs.al() & 0x7F, (regs.al() & 0x80) != 0);
}

void BuiltinVideoBios::get_video_mode(CpuRegisters& regs) {
  uint8_t columns = 80;
  uint8_t mode = 0xFF;  // no standard mode: a VBE mode is set
  if (mode_ == 0x03 || mode_ == 0x13) {
    mode = static_cast<uint8_t>(mode_ | (kept_memory_ ? 0x80 : 0));
    columns = mode_ == 0x13 ? 40 : 80;
  } else if (const VideoMode* vbe = find_mode(mode_)) {
    // Columns of eight pixels: 640 gives 80, 1280 gives 160. The cap keeps the count within AH.
    columns = static_cast<uint8_t>(std::min(vbe->width / 8, 255));
  }
  regs.set_ah(columns);
  regs.set_al(mode);
  regs.set_bh(0);
}

}  // namespace pc
