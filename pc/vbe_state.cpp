// The built-in BIOS's function 4F04h: the card's state (its VGA registers, the BIOS's mode,
// the DAC, the VBE registers) saved into the caller's buffer and restored from it.
#include <cstring>

#include "pc/video_bios.h"
#include "pc/video_bios_parts.h"

namespace pc {

namespace {

// Save/restore state: the parts a caller may ask for, in buffer order.
constexpr uint16_t kStateHardware = 0x01;
constexpr uint16_t kStateBiosData = 0x02;
constexpr uint16_t kStateDac = 0x04;
constexpr uint16_t kStateSvga = 0x08;

struct BiosState {
  uint16_t mode;
  uint8_t linear, kept_memory;
};
struct DacState {
  uint8_t bits, mask, write_index;
  uint8_t palette[768];
};
struct DispiState {
  uint16_t xres, yres, bpp, enable, bank, virt_width, x_offset, y_offset;
};

constexpr uint32_t state_size(uint16_t states) {
  return ((states & kStateHardware) ? sizeof(VgaRegisters) : 0) +
         ((states & kStateBiosData) ? sizeof(BiosState) : 0) +
         ((states & kStateDac) ? sizeof(DacState) : 0) +
         ((states & kStateSvga) ? sizeof(DispiState) : 0);
}

}  // namespace

void BuiltinVideoBios::save_restore_state(CpuRegisters& regs) {
  const uint16_t states = regs.cx() & (kStateHardware | kStateBiosData | kStateDac | kStateSvga);
  const uint32_t size = state_size(states);
  if (regs.dl() == 0x00) {
    regs.set_bx(static_cast<uint16_t>((size + 63) / 64));
    regs.set_ax(vbe_status::kSuccess);
    return;
  }
  uint8_t* buffer = caller_buffer(regs.es, regs.bx(), size);
  if ((regs.dl() != 0x01 && regs.dl() != 0x02) || !buffer) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const bool save = regs.dl() == 0x01;
  IoBus& io = io_;
  uint8_t* at = buffer;
  // Each part: read from the card and stored, or loaded and written back to the card.
  const auto transfer = [&](auto& part) {
    if (save) {
      std::memcpy(at, &part, sizeof part);
    } else {
      std::memcpy(&part, at, sizeof part);
    }
    at += sizeof part;
  };
  if (states & kStateHardware) {
    VgaRegisters vga = save ? read_vga() : VgaRegisters{};
    transfer(vga);
    if (!save) program_vga(vga);
  }
  if (states & kStateBiosData) {
    BiosState bios{mode_, linear_, kept_memory_};
    transfer(bios);
    mode_ = bios.mode;
    linear_ = bios.linear != 0;
    kept_memory_ = bios.kept_memory != 0;
  }
  if (states & kStateDac) {
    DacState dac{};
    if (save) {
      dac.bits = (dispi(dispi::kEnable) & dispi::kDac8Bit) ? 8 : 6;
      dac.mask = io.in8(vga::kDacMask);
      dac.write_index = io.in8(vga::kDacWriteIndex);
      io.out8(vga::kDacReadIndex, 0);
      for (uint8_t& v : dac.palette) v = io.in8(vga::kDacData);
    }
    transfer(dac);
    if (!save) {
      // The width first, so the entries go back with all their bits.
      const uint16_t enable = dispi(dispi::kEnable);
      set_dispi(dispi::kEnable,
                dac.bits == 8 ? enable | dispi::kDac8Bit : enable & ~dispi::kDac8Bit);
      io.out8(vga::kDacMask, dac.mask);
      io.out8(vga::kDacWriteIndex, 0);
      for (uint8_t v : dac.palette) io.out8(vga::kDacData, v);
      io.out8(vga::kDacWriteIndex, dac.write_index);
    }
  }
  if (states & kStateSvga) {
    DispiState d{};
    if (save) {
      d = {dispi(dispi::kXres),    dispi(dispi::kYres),   dispi(dispi::kBpp),
           dispi(dispi::kEnable),  dispi(dispi::kBank),   dispi(dispi::kVirtWidth),
           dispi(dispi::kXOffset), dispi(dispi::kYOffset)};
    }
    transfer(d);
    if (!save) {
      set_dispi(dispi::kEnable, 0);
      set_dispi(dispi::kXres, d.xres);
      set_dispi(dispi::kYres, d.yres);
      set_dispi(dispi::kBpp, d.bpp);
      // The mode comes back over the memory as it is.
      set_dispi(dispi::kEnable,
                (d.enable & dispi::kEnabled) ? d.enable | dispi::kNoClearMemory : d.enable);
      set_dispi(dispi::kVirtWidth, d.virt_width);
      set_dispi(dispi::kBank, d.bank);
      set_dispi(dispi::kXOffset, d.x_offset);
      set_dispi(dispi::kYOffset, d.y_offset);
    }
  }
  regs.set_ax(vbe_status::kSuccess);
}

}  // namespace pc
