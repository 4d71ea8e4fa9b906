// What the built-in video BIOS's files share: one standard VGA mode's registers, the far
// pointers into its ROM, and the little-endian stores of its blocks.
#pragma once

#include <cstdint>

#include "pc/video_bios.h"
#include "pc/video_card.h"

namespace pc {

// One standard VGA mode's register values, as the BIOS loads them.
struct VgaRegisters {
  uint8_t misc;
  uint8_t sequencer[vga::kSequencerCount];
  uint8_t crtc[vga::kCrtcCount];
  uint8_t graphics[vga::kGraphicsCount];
  uint8_t attribute[vga::kAttributeCount];
};

namespace builtin_bios {

inline void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
// A far pointer (segment high, offset low) to `offset` in the ROM.
constexpr uint32_t rom_pointer(uint16_t offset) {
  return (uint32_t{video_rom::kSegment} << 16) | offset;
}

constexpr int bytes_per_pixel(int bits) { return (bits + 7) / 8; }

}  // namespace builtin_bios
}  // namespace pc
