// The DPMI host behind interrupt 31h: DOS memory blocks, simulated real-mode interrupts
// and physical address mappings, with the standard error codes on refusal (carry set,
// code in AX; nothing half-done). It keeps an account of what the program holds.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "dpmi/dpmi.h"
#include "pc/cpu.h"
#include "pc/flat_memory.h"

namespace pc {

// The real-mode stack the host lends a 0300h call whose SS:SP is zero: the top of the
// CPU-private first 64 KiB.
inline constexpr uint16_t kDpmiHostStackSegment = 0x0F00;
inline constexpr uint16_t kDpmiHostStackPointer = 0x0FF0;

class DpmiHost {
 public:
  // Runs real-mode interrupt `vector` with `regs`, recording `traced_in` as what went in
  // (the call structure as it arrived, before the host lent it a stack).
  using RealModeInterrupt =
      std::function<void(uint8_t vector, CpuRegisters& regs, const CpuRegisters& traced_in)>;

  // A host over `memory` (its DOS blocks and mappings) that simulates real-mode interrupts
  // through `real_mode`.
  DpmiHost(FlatMemory& memory, RealModeInterrupt real_mode);

  void handle(CpuRegisters& regs);  // one interrupt 31h request

  // Tests: refuse `function` (its AX) with the error that function reports on failure.
  void refuse(uint16_t function) { refused_.insert(function); }

  uint16_t code_selector() const;
  uint16_t data_selector() const;  // flat: base 0, limit 4 GiB

  struct DosBlock {
    uint16_t segment, selector, paragraphs;
  };
  std::vector<DosBlock> dos_blocks() const { return blocks_; }
  std::vector<FlatMemory::View> mappings() const;
  bool holds_nothing() const { return blocks_.empty() && mappings().empty(); }

 private:
  void allocate_dos_memory(CpuRegisters& regs);
  void free_dos_memory(CpuRegisters& regs);
  void simulate_real_mode_interrupt(CpuRegisters& regs);
  void map_physical(CpuRegisters& regs);
  void free_physical(CpuRegisters& regs);

  FlatMemory& memory_;
  RealModeInterrupt real_mode_;
  std::set<uint16_t> refused_;
  std::vector<DosBlock> blocks_;  // ordered by segment
};

}  // namespace pc
