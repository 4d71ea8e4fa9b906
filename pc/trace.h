// A record of the interrupts the program raised and of the real-mode interrupts the host
// ran for it, with the registers going in and coming out, and of the program's heap
// requests: tests observe calls in place of mocking them. Off unless the machine's
// configuration turns it on. An interrupt the program raises directly and the host
// reflects to real mode is one `program` entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/cpu.h"

namespace pc {

struct TraceEntry {
  enum class Kind : uint8_t {
    program,    // raised by the program (dos_int386x)
    real_mode,  // run in real mode by the host on the program's behalf (DPMI 0300h)
    allocate,   // dos_malloc: in.eax the size asked, out.eax the block (0: refused)
    release,    // dos_free of a block: in.eax its address
  };
  Kind kind;
  uint8_t vector;
  CpuRegisters in;   // for real mode: the call structure exactly as the host received it
  CpuRegisters out;  // as the handler left it
};

class Trace {
 public:
  bool enabled = false;
  void record(const TraceEntry& entry) {
    if (enabled) entries_.push_back(entry);
  }
  // An interrupt in two steps, so entries stay in the order the calls began even when one
  // runs others (0300h and the real-mode interrupt it runs): begin() when it is entered,
  // end() with its slot when it returns.
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  size_t begin(TraceEntry::Kind kind, uint8_t vector, const CpuRegisters& in) {
    if (!enabled) return kNoSlot;
    entries_.push_back({kind, vector, in, in});
    return entries_.size() - 1;
  }
  void end(size_t slot, const CpuRegisters& out) {
    if (slot < entries_.size()) entries_[slot].out = out;
  }
  const std::vector<TraceEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  // The entries of one kind and vector, in order.
  std::vector<TraceEntry> of(TraceEntry::Kind kind, uint8_t vector) const {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : entries_) {
      if (e.kind == kind && e.vector == vector) out.push_back(e);
    }
    return out;
  }
  // Real-mode interrupt 10h calls whose AX on entry was `ax`, in order.
  std::vector<TraceEntry> bios_calls(uint16_t ax) const {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : of(TraceEntry::Kind::real_mode, 0x10)) {
      if (e.in.ax() == ax) out.push_back(e);
    }
    return out;
  }

 private:
  std::vector<TraceEntry> entries_;
};

}  // namespace pc
