// The video BIOS behind interrupt 10h, and the built-in one: the standard mode set for text
// mode 3 and VGA mode 13h, and the VBE 2.0 functions. It keeps its strings and mode list in
// its ROM at C0000h and drives the card only through the card's ports, as a real BIOS does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/cpu.h"
#include "pc/flat_memory.h"
#include "pc/io_bus.h"

namespace pc {

struct VgaRegisters;

struct VideoMode {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits_per_pixel;  // 8, 15, 16 or 32
  bool linear = true;      // offers a linear frame buffer
};

// The table of a 4 MiB card of the time, in mode-list order.
std::vector<VideoMode> default_mode_table();

// Which video BIOS the PC runs: its own built-in one, or a VGA BIOS ROM image from a file.
class VideoBiosChoice {
 public:
  VideoBiosChoice() = default;  // the built-in BIOS
  static VideoBiosChoice rom_image(std::string path) {
    VideoBiosChoice choice;
    choice.builtin_ = false;
    choice.path_ = std::move(path);
    return choice;
  }
  // What the PC's option --video-bios builtin|FILE does, as every program's help says it.
  static constexpr char kOptionHelp[] =
      "the video BIOS the PC runs: its own (builtin, the default) or the VGA BIOS ROM image "
      "in FILE";
  // As the PC's options and PC_VIDEO_BIOS name it: "builtin", or the path of a ROM image.
  static VideoBiosChoice named(std::string_view value) {
    return value == "builtin" ? VideoBiosChoice{} : rom_image(std::string(value));
  }
  // The same, a ROM image's relative path taken from `folder` (the directory it was named
  // in, before the process moves to another).
  VideoBiosChoice from(const std::string& folder) const {
    return builtin_ || path_.starts_with('/') ? *this : rom_image(folder + "/" + path_);
  }
  bool builtin() const { return builtin_; }
  const std::string& rom_image_path() const { return path_; }  // empty for the built-in BIOS
  bool operator==(const VideoBiosChoice&) const = default;

 private:
  bool builtin_ = true;
  std::string path_;
};

struct VideoConfig {
  VideoBiosChoice bios;
  std::vector<VideoMode> modes;  // empty: default_mode_table()
  bool vbe = true;               // false: 4F00h fails, the block stays as the caller wrote it
  bool end_marker = true;        // false: the mode list lacks its FFFFh
  bool empty_mode_list = false;  // true: no modes at all; the list is its end marker alone
  uint32_t memory_size = 4u << 20;
  uint32_t physical_base = 0xE0000000u;
};

// Where the BIOS keeps things in its ROM (offsets from C000:0000).
namespace video_rom {
inline constexpr uint16_t kSegment = 0xC000;
inline constexpr uint32_t kSize = 0x8000;  // 32 KiB, the size byte of the header in 512s
inline constexpr uint16_t kInitEntry = 0x0003;
}  // namespace video_rom

// VBE status words in AX.
namespace vbe_status {
inline constexpr uint16_t kSuccess = 0x004F;
inline constexpr uint16_t kFailed = 0x014F;
inline constexpr uint16_t kNotSupported = 0x024F;  // in this hardware configuration
inline constexpr uint16_t kInvalidInMode = 0x034F;
}  // namespace vbe_status

// Interrupt 10h as the machine reaches it: the built-in BIOS, or a VGA BIOS ROM image run
// on an emulated CPU (native builds with libx86emu only).
class VideoBios {
 public:
  virtual ~VideoBios() = default;
  // One interrupt 10h with the caller's registers, segment registers included.
  virtual void handle(CpuRegisters& regs) = 0;
};

class BuiltinVideoBios final : public VideoBios {
 public:
  // The BIOS of `config` over `memory` (its ROM, the caller's buffers) and the card's ports on
  // `io`.
  BuiltinVideoBios(FlatMemory& memory, IoBus& io, const VideoConfig& config);
  void handle(CpuRegisters& regs) override;

 private:
  // Standard BIOS functions.
  void set_video_mode(CpuRegisters& regs);  // AH=00h
  void get_video_mode(CpuRegisters& regs);  // AH=0Fh
  // VBE functions, AX=4F00h-4F08h.
  void controller_info(CpuRegisters& regs);
  void mode_info(CpuRegisters& regs);
  void set_vbe_mode(CpuRegisters& regs);
  void current_vbe_mode(CpuRegisters& regs);
  void save_restore_state(CpuRegisters& regs);
  void window_control(CpuRegisters& regs);
  void scan_line_length(CpuRegisters& regs);
  void display_start(CpuRegisters& regs);
  void dac_palette_format(CpuRegisters& regs);

  void write_rom();
  void set_standard_mode(uint8_t mode, bool keep_memory);  // 03h or 13h; others ignored
  void program_standard_mode(uint8_t mode);                // the VGA registers of 03h or 13h
  void program_vga(const VgaRegisters& registers);
  VgaRegisters read_vga();
  void load_default_palette();
  const VideoMode* find_mode(uint16_t number) const;
  bool fits(const VideoMode& mode);
  uint32_t memory_bytes();
  bool vbe_enabled();  // the card shows a VBE mode
  uint16_t dispi(uint16_t index);
  void set_dispi(uint16_t index, uint16_t value);
  // The caller's buffer in conventional memory, or null when it does not lie there.
  uint8_t* caller_buffer(uint16_t segment, uint16_t offset, uint32_t length);

  FlatMemory& memory_;
  IoBus& io_;
  VideoConfig config_;
  std::vector<VideoMode> modes_;
  uint16_t oem_string_ = 0, vendor_ = 0, product_ = 0, revision_ = 0;
  uint16_t mode_list_offset_ = 0, window_function_ = 0;

  // The mode last set: a standard mode (03h, 13h) or a VBE mode, with the mode word's flags.
  uint16_t mode_ = 0x03;
  bool linear_ = false;
  bool kept_memory_ = false;
};

}  // namespace pc
