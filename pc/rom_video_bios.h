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
#include "pc/video_bios.h"

namespace pc {

class Machine;

namespace rom_bios {
// Where the card sits on the PCI bus: bus 0, device 2, function 0.
inline constexpr uint8_t kPciDevice = 2;
inline constexpr uint16_t kPciVendor = 0x1234;
inline constexpr uint16_t kPciDeviceId = 0x1111;
inline constexpr uint16_t kDebugPort = 0x402;  // the ROM's debug output, one byte a write
// Instructions one call (the initialisation, or one interrupt 10h) may run before the PC
// stops the ROM as a runaway: a quarter of a second at the emulated CPU's some 40 million
// a second; a mode set takes some ten thousand.
inline constexpr uint64_t kInstructionBudget = 10'000'000;
// Instructions the ROM may run in all, its whole share of one run, initialisation
// included: about a second. Starting a real VGA BIOS, a report of all its modes and a
// mode set take about half a million.
inline constexpr uint64_t kRunInstructionBudget = 40'000'000;
// Bytes of the ROM's debug-port output kept; the rest is only counted.
inline constexpr size_t kDebugLogLimit = 64 * 1024;
// The option ROM area a video BIOS image may fill.
inline constexpr uint32_t kRomAreaSize = 0x20000;
}  // namespace rom_bios

// An option ROM image as the PC's start-up accepts one: the signature 55h AAh, a size byte
// (in 512-byte blocks) that is not zero and that the file covers, a file no larger than
// the option ROM area, and a zero byte sum over the declared size. Answers the declared
// bytes, or an empty image with the reason in `why`.
std::vector<uint8_t> check_video_rom(const std::vector<uint8_t>& file, std::string& why);

class RomVideoBios final : public VideoBios {
 public:
  // Loads the image at config.bios into the ROM area, gives the card its PCI function and
  // runs the ROM's initialisation. An image that cannot be read or is malformed, and a ROM
  // that does not initialise, stop the PC with the reason before the program starts.
  RomVideoBios(Machine& machine, const VideoConfig& config);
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
