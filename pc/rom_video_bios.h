// The video BIOS as a VGA BIOS ROM image run on an emulated x86 CPU, over the same flat
// memory and video card as the built-in one: the ROM at C0000h, its own interrupt vectors
// and BIOS data in the CPU-private first 64 KiB, the card on PCI for it to find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/flat_memory.h"
#include "pc/io_bus.h"
#include "pc/video_bios.h"

namespace pc {

namespace rom_bios {
// Where the card sits on the PCI bus: bus 0, device 2, function 0.
inline constexpr uint8_t kPciDevice = 2;
inline constexpr uint16_t kPciVendor = 0x1234;
inline constexpr uint16_t kPciDeviceId = 0x1111;
inline constexpr uint16_t kDebugPort = 0x402;  // the ROM's debug output, one byte a write
// Bytes of the ROM's debug-port output kept; the rest is only counted.
inline constexpr size_t kDebugLogLimit = 64 * 1024;
}  // namespace rom_bios

class RomVideoBios final : public VideoBios {
 public:
  // Loads the image at `image` (pc/rom_image.h) into the ROM area, gives the card (its
  // display memory `display`) its PCI function on `io` and runs the ROM's initialisation on
  // an emulated CPU (pc/rom_cpu.h). An image that cannot be read or is malformed, and a ROM
  // that does not initialise, stop the PC with the reason before the program starts.
  RomVideoBios(FlatMemory& memory, IoBus& io, DeviceMemory& display, const std::string& image);
  ~RomVideoBios() override;
  RomVideoBios(const RomVideoBios&) = delete;
  RomVideoBios& operator=(const RomVideoBios&) = delete;

  // One interrupt 10h with the caller's registers, segment registers included; the
  // registers and flags come back as the ROM's IRET left them. A ROM that faults, halts or
  // runs past the budget stops the PC with what it was doing.
  void handle(CpuRegisters& regs) override;

  // What the ROM wrote to its debug port: the first kDebugLogLimit bytes, then a line
  // counting those not kept.
  std::string debug_log() const;
  uint64_t instructions() const;  // run on the emulated CPU so far
  void set_instruction_budget(uint64_t per_call);
  void set_run_instruction_budget(uint64_t whole_run);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
