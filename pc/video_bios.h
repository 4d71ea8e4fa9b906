// The built-in video BIOS, handler of interrupt 10h: the standard mode set for text mode 3
// and VGA mode 13h, and the VBE 2.0 functions. It keeps its strings and mode list in its
// ROM at C0000h and drives the card only through the card's ports, as a real BIOS does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/cpu.h"

namespace pc {

class Machine;

struct VideoMode {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits_per_pixel;  // 8, 15, 16 or 32
  bool linear = true;      // offers a linear frame buffer
};

// The table of a 4 MiB card of the time, in mode-list order.
std::vector<VideoMode> default_mode_table();

struct VideoConfig {
  std::string bios = "builtin";    // or the path of a VGA BIOS ROM image
  std::vector<VideoMode> modes;    // empty: default_mode_table()
  bool vbe = true;                 // false: 4F00h fails, the block stays as the caller wrote it
  bool end_marker = true;          // false: the mode list lacks its FFFFh
  uint32_t memory_size = 4u << 20;
  uint32_t physical_base = 0xE0000000u;
};

class VideoBios {
 public:
  VideoBios(Machine& machine, const VideoConfig& config);
  void handle(CpuRegisters& regs);  // one interrupt 10h

 private:
  Machine& machine_;
  VideoConfig config_;
};

}  // namespace pc
