// An emulated x86 CPU (libx86emu) that runs a ROM's real-mode code over the PC itself: every
// memory access lands in the PC's own memory (its own copy of the first 64 KiB, which the
// program never sees; conventional memory; the option ROM area; the card's display memory)
// and every port access on its I/O bus. Under the ROM lies a little system BIOS of its own:
// the address a call returns to, and a handler for every interrupt the ROM does not install.
// The CPU takes no instruction longer than 15 bytes, turns the host's divide trap into its
// own divide error, and gives a ROM a budget of instructions a call and in all; a ROM that
// faults, halts elsewhere or runs past its budget stops the PC, saying what it was doing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/cpu.h"
#include "pc/flat_memory.h"
#include "pc/io_bus.h"

namespace pc {

namespace rom_cpu {
// Instructions one call (the initialisation, or one interrupt) may run before the PC stops
// the ROM as a runaway: a quarter of a second at the emulated CPU's some 40 million a
// second; a mode set takes some ten thousand.
inline constexpr uint64_t kInstructionBudget = 10'000'000;
// Instructions the ROM may run in all, its whole share of one run, initialisation
// included: about a second. Starting a real VGA BIOS, a report of all its modes and a
// mode set take about half a million.
inline constexpr uint64_t kRunInstructionBudget = 40'000'000;
}  // namespace rom_cpu

class RomCpu {
 public:
  // The CPU over `memory`, `io` and the card's `display` memory, its first 64 KiB set up
  // with the system BIOS's vectors and data. The emulator library is loaded now; one that
  // cannot be stops the PC, naming `image`, the ROM image that was to run.
  RomCpu(FlatMemory& memory, IoBus& io, DeviceMemory& display, const std::string& image);
  ~RomCpu();
  RomCpu(const RomCpu&) = delete;
  RomCpu& operator=(const RomCpu&) = delete;

  // A far call to `segment`:`offset` with AX = `ax`, on the host's stack, as the system BIOS
  // calls an option ROM's initialisation; `what` says in a stop what it was.
  void far_call(uint16_t segment, uint16_t offset, uint16_t ax, const char* what);
  // Interrupt `vector` as INT raises it, through the ROM's vector table, with the caller's
  // registers, segment registers included; they come back as the ROM's IRET left them.
  void interrupt(uint8_t vector, CpuRegisters& regs, const char* what);
  // Whether the ROM installed a handler of its own for `vector`.
  bool installed(uint8_t vector) const;
  // From now on the option ROM area is read-only, as shadowed ROM is once the system BIOS
  // locks it.
  void lock_rom();

  uint64_t instructions() const;  // run so far
  void set_instruction_budget(uint64_t per_call);
  void set_run_instruction_budget(uint64_t whole_run);

 private:
  struct Impl;  // the emulator's own types stay in rom_cpu.cpp
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
