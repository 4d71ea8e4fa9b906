// A VGA BIOS ROM image as the PC's interrupt 10h: the image in the ROM area, the card on
// PCI where the ROM looks for it, the ROM's debug port, and every call run on the emulated
// CPU (pc/rom_cpu.h), which drives the same card the program sees. The ROM area is
// writable while the ROM initialises and read-only afterwards.
#include "pc/rom_video_bios.h"

#include <cstdio>
#include <cstring>

#include "pc/dpmi_host.h"
#include "pc/pci.h"
#include "pc/rom_cpu.h"
#include "pc/rom_image.h"
#include "process/fatal.h"

namespace pc {

struct RomVideoBios::Impl : IoDevice {
  Impl(FlatMemory& memory, IoBus& io, DeviceMemory& display, const std::string& image);
  ~Impl() override;

  // ---- the debug port ----
  uint32_t io_read(uint16_t port, int width) override;
  void io_write(uint16_t port, uint32_t value, int width) override;

  void interrupt10(CpuRegisters& regs);

  IoBus& io;
  PciConfigSpace pci;
  PciFunction vga;
  std::string debug_log;
  uint64_t debug_bytes_dropped = 0;
  std::unique_ptr<RomCpu> cpu;  // once the image is known to be one
};

RomVideoBios::Impl::Impl(FlatMemory& memory, IoBus& io, DeviceMemory& display,
                         const std::string& image)
    : io(io), pci(io), vga(rom_bios::kPciVendor, rom_bios::kPciDeviceId, pci::kClassVga) {
  io.attach(rom_bios::kDebugPort, rom_bios::kDebugPort, this);
  vga.set_memory_bar(0, display.physical(), display.size(), true);
  pci.plug(rom_bios::kPciDevice, 0, &vga);

  const std::vector<uint8_t> rom = read_video_rom(image);
  std::memcpy(memory.rom_for_writing(), rom.data(), rom.size());
  cpu = std::make_unique<RomCpu>(memory, io, display, image);
  // The option ROM's initialisation, given the card's PCI address in AX.
  cpu->far_call(video_rom::kSegment, video_rom::kInitEntry,
                pci::bus_device_function(rom_bios::kPciDevice, 0), "its initialisation");
  cpu->lock_rom();
  if (!cpu->installed(0x10)) {
    process::fatal("the video BIOS ROM '%s' installed no interrupt 10h handler", image.c_str());
  }
  // Then text mode 3, as the system BIOS sets it before it boots.
  CpuRegisters text_mode;
  text_mode.eax = 0x0003;
  text_mode.ss = kDpmiHostStackSegment;
  text_mode.esp = kDpmiHostStackPointer;
  interrupt10(text_mode);
}

RomVideoBios::Impl::~Impl() { io.detach(this); }

void RomVideoBios::Impl::interrupt10(CpuRegisters& regs) {
  char what[48];
  std::snprintf(what, sizeof what, "interrupt 10h AX=%04Xh", regs.ax());
  cpu->interrupt(0x10, regs, what);
}

// ---- the debug port ------------------------------------------------------------------

uint32_t RomVideoBios::Impl::io_read(uint16_t, int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

void RomVideoBios::Impl::io_write(uint16_t, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    if (debug_log.size() < rom_bios::kDebugLogLimit) {
      debug_log.push_back(static_cast<char>(value >> (8 * i)));
    } else {
      ++debug_bytes_dropped;
    }
  }
}

// ---- the BIOS ------------------------------------------------------------------------

RomVideoBios::RomVideoBios(FlatMemory& memory, IoBus& io, DeviceMemory& display,
                           const std::string& image)
    : impl_(std::make_unique<Impl>(memory, io, display, image)) {}

RomVideoBios::~RomVideoBios() = default;

void RomVideoBios::handle(CpuRegisters& regs) { impl_->interrupt10(regs); }

std::string RomVideoBios::debug_log() const {
  std::string log = impl_->debug_log;
  if (impl_->debug_bytes_dropped > 0) {
    log += "\n[" + std::to_string(impl_->debug_bytes_dropped) + " more bytes not kept]\n";
  }
  return log;
}

uint64_t RomVideoBios::instructions() const { return impl_->cpu->instructions(); }

void RomVideoBios::set_instruction_budget(uint64_t per_call) {
  impl_->cpu->set_instruction_budget(per_call);
}

void RomVideoBios::set_run_instruction_budget(uint64_t whole_run) {
  impl_->cpu->set_run_instruction_budget(whole_run);
}

}  // namespace pc
