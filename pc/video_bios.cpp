// The built-in video BIOS: interrupt 10h dispatched to the standard BIOS's functions
// (vga_bios.cpp) and the VBE 2.0 functions (vbe_functions.cpp, vbe_state.cpp), answered
// from its mode table and carried out through the card's ports. Its strings, mode list and
// bank-switch routine lie in its option ROM at C000h (video_rom.cpp).
#include "pc/video_bios.h"

#include "pc/video_bios_parts.h"

namespace pc {

using builtin_bios::bytes_per_pixel;

// Used when the configuration lists no modes. A number must fit in kModeNumberMask, since callers'
// numbers are masked with it before the lookup.
std::vector<VideoMode> default_mode_table() {
  return {
      {0x100, 640, 400, 8},    {0x101, 640, 480, 8},   {0x103, 800, 600, 8},
      {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8}, {0x10D, 320, 200, 15},
      {0x10E, 320, 200, 16},   {0x10F, 320, 200, 32},  {0x110, 640, 480, 15},
      {0x111, 640, 480, 16},   {0x112, 640, 480, 32},  {0x113, 800, 600, 15},
      {0x114, 800, 600, 16},   {0x115, 800, 600, 32},  {0x116, 1024, 768, 15},
      {0x117, 1024, 768, 16},  {0x118, 1024, 768, 32}, {0x119, 1280, 1024, 15},
      {0x11A, 1280, 1024, 16}, {0x150, 320, 240, 8},   {0x151, 320, 240, 15},
      {0x152, 320, 240, 16},   {0x153, 320, 240, 32},
  };
}

// Builds the mode table first, because write_rom publishes it, then puts the card into text mode
// with its memory cleared.
BuiltinVideoBios::BuiltinVideoBios(FlatMemory& memory, IoBus& io, const VideoConfig& config)
    : memory_(memory), io_(io), config_(config) {
  // With empty_mode_list set, modes_ stays empty: the published list has no entries and lookups of
  // VBE modes fail.
  if (!config_.empty_mode_list)
    modes_ = config_.modes.empty() ? default_mode_table() : config_.modes;
  write_rom();
  set_standard_mode(0x03, false);  // as at power-on
}

// Dispatches on AH, and for AH = 4Fh on AL. The VBE handlers report their outcome in AX; a
// function outside the outer switch returns with the registers untouched.
void BuiltinVideoBios::handle(CpuRegisters& regs) {
  switch (regs.ah()) {
    case 0x00:
      set_video_mode(regs);
      break;
    case 0x0F:
      get_video_mode(regs);
      break;
    case 0x4F:
      if (!config_.vbe) break;  // a plain VGA BIOS: AX comes back as it went in
      switch (regs.al()) {
        case 0x00:
          controller_info(regs);
          break;
        case 0x01:
          mode_info(regs);
          break;
        case 0x02:
          set_vbe_mode(regs);
          break;
        case 0x03:
          current_vbe_mode(regs);
          break;
        case 0x04:
          save_restore_state(regs);
          break;
        case 0x05:
          window_control(regs);
          break;
        case 0x06:
          scan_line_length(regs);
          break;
        case 0x07:
          display_start(regs);
          break;
        case 0x08:
          dac_palette_format(regs);
          break;
        default:
          // Not supported: AL must not read 4Fh.
          if (regs.al() == 0x4F) regs.set_al(0x00);
          break;
      }
      break;
    default:
      break;
  }
}

// ---- the card's ports ----------------------------------------------------------------

uint16_t BuiltinVideoBios::dispi(uint16_t index) {
  // The index is selected anew for each access, so it does not matter which register was selected
  // before. The selection is left changed afterwards.
  io_.out16(dispi::kIndexPort, index);
  return io_.in16(dispi::kDataPort);
}

// Selects the register and then writes it, on the same index and data port pair that dispi() reads
// through.
void BuiltinVideoBios::set_dispi(uint16_t index, uint16_t value) {
  io_.out16(dispi::kIndexPort, index);
  io_.out16(dispi::kDataPort, value);
}

// Asks the card and not mode_, so a change made directly through the ports is seen too.
bool BuiltinVideoBios::vbe_enabled() { return (dispi(dispi::kEnable) & dispi::kEnabled) != 0; }

// The register counts 64 KiB units: a value of 64 shifted by 16 gives 4 MiB.
uint32_t BuiltinVideoBios::memory_bytes() { return uint32_t{dispi(dispi::kVideoMemory64K)} << 16; }

// Turns a real-mode segment and offset into a host pointer: 2000h:0010h is linear 0x20010. Null
// means the range runs past conventional memory or cannot be had, and callers must answer with a
// failure. The highest start is 0x10FFEF, so adding the small lengths used here cannot overflow.
uint8_t* BuiltinVideoBios::caller_buffer(uint16_t segment, uint16_t offset, uint32_t length) {
  const uint32_t linear = uint32_t{segment} * 16 + offset;
  if (linear + length > kConventionalEnd) return nullptr;
  return memory_.real_mode_pointer(linear, length);
}

// ---- modes ---------------------------------------------------------------------------

const VideoMode* BuiltinVideoBios::find_mode(uint16_t number) const {
  // The first entry wins if a configured table repeats a number.
  for (const VideoMode& mode : modes_) {
    if (mode.number == number) return &mode;
  }
  return nullptr;
}

// Tells whether the card can show the mode: a known depth, a size within its limits and one full
// screen within its memory. For 1280x1024 in 16 bits that is 1280 * 2 * 1024 = 2621440 bytes, or
// 40 units of 64 KiB. A true result also means a screen is never zero bytes, which mode_info needs
// for its division.
bool BuiltinVideoBios::fits(const VideoMode& mode) {
  const int bits = mode.bits_per_pixel;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 32) return false;
  if (mode.width == 0 || mode.height == 0) return false;
  if (mode.width > dispi::kMaxXres || mode.height > dispi::kMaxYres) return false;
  return uint64_t{mode.width} * bytes_per_pixel(bits) * mode.height <= memory_bytes();
}

}  // namespace pc
