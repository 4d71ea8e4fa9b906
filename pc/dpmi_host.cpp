// The DPMI host of the emulated PC: conventional memory in paragraphs (first fit, one
// selector per block), simulated real-mode interrupts on the caller's call structure, and
// views of physical device memory. Every refusal is decided before anything changes.
#include "pc/dpmi_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pc {

namespace {

// Selectors as a host's local descriptor table hands them out: index << 3, table bit,
// privilege 3. The first indices are the program's own; DOS blocks start at kFirstBlockIndex.
constexpr uint16_t selector_of(uint16_t index) { return static_cast<uint16_t>(index << 3 | 7); }
constexpr uint16_t index_of(uint16_t selector) { return selector >> 3; }
constexpr uint16_t kCodeIndex = 1;
constexpr uint16_t kDataIndex = 2;
constexpr uint16_t kFirstBlockIndex = 16;
constexpr uint16_t kDescriptorCount = 8192;

constexpr uint16_t kFirstSegment = kConventionalStart / 16;
constexpr uint16_t kEndSegment = kConventionalEnd / 16;

// A block above 64 KiB takes one descriptor per 64 KiB, consecutive; DX is the first.
uint16_t descriptors_of(const DpmiHost::DosBlock& b) { return (b.paragraphs + 0xFFF) / 0x1000; }

void refuse_with(CpuRegisters& regs, uint16_t code) {
  regs.set_ax(code);
  regs.set_carry(true);
}

uint16_t natural_error(uint16_t function) {
  switch (function) {
    case dpmi::kAllocateDosMemory:
      return dpmi::kInsufficientMemory;
    case dpmi::kFreeDosMemory:
      return dpmi::kIncorrectSegment;
    case dpmi::kSimulateRealModeInterrupt:
    case dpmi::kPhysicalAddressMapping:
      return dpmi::kInvalidValue;
    case dpmi::kFreePhysicalAddressMapping:
      return dpmi::kInvalidLinearAddress;
    default:
      return dpmi::kUnsupportedFunction;
  }
}

CpuRegisters from_structure(const dpmi::RealModeCall& s) {
  CpuRegisters r;
  r.edi = s.edi, r.esi = s.esi, r.ebp = s.ebp, r.ebx = s.ebx;
  r.edx = s.edx, r.ecx = s.ecx, r.eax = s.eax, r.esp = s.sp;
  r.flags = s.flags;
  r.es = s.es, r.ds = s.ds, r.fs = s.fs, r.gs = s.gs;
  r.ip = s.ip, r.cs = s.cs, r.ss = s.ss;
  return r;
}

// What the interrupt returns to the caller: registers, flags and data segments. The
// caller's SS:SP and CS:IP stay as given.
void to_structure(const CpuRegisters& r, dpmi::RealModeCall& s) {
  s.edi = r.edi, s.esi = r.esi, s.ebp = r.ebp, s.ebx = r.ebx;
  s.edx = r.edx, s.ecx = r.ecx, s.eax = r.eax;
  s.flags = r.flags;
  s.es = r.es, s.ds = r.ds, s.fs = r.fs, s.gs = r.gs;
}

}  // namespace

DpmiHost::DpmiHost(FlatMemory& memory, RealModeInterrupt real_mode)
    : memory_(memory), real_mode_(std::move(real_mode)) {}

uint16_t DpmiHost::code_selector() const { return selector_of(kCodeIndex); }
uint16_t DpmiHost::data_selector() const { return selector_of(kDataIndex); }

std::vector<FlatMemory::View> DpmiHost::mappings() const { return memory_.views(); }

void DpmiHost::handle(CpuRegisters& regs) {
  const uint16_t function = regs.ax();
  if (refused_.contains(function)) {
    if (function == dpmi::kAllocateDosMemory) regs.set_bx(0);  // as if memory were full
    refuse_with(regs, natural_error(function));
    return;
  }
  switch (function) {
    case dpmi::kAllocateDosMemory:
      allocate_dos_memory(regs);
      break;
    case dpmi::kFreeDosMemory:
      free_dos_memory(regs);
      break;
    case dpmi::kSimulateRealModeInterrupt:
      simulate_real_mode_interrupt(regs);
      break;
    case dpmi::kPhysicalAddressMapping:
      map_physical(regs);
      break;
    case dpmi::kFreePhysicalAddressMapping:
      free_physical(regs);
      break;
    default:
      refuse_with(regs, dpmi::kUnsupportedFunction);
      break;
  }
}

void DpmiHost::allocate_dos_memory(CpuRegisters& regs) {
  const uint16_t paragraphs = regs.bx();
  if (paragraphs == 0) return refuse_with(regs, dpmi::kInvalidValue);

  // First fit over the gaps between the blocks, which are kept in segment order.
  uint32_t gap_start = kFirstSegment;
  uint32_t largest = 0;
  auto place = blocks_.begin();
  for (;; ++place) {
    const uint32_t gap_end = place == blocks_.end() ? kEndSegment : place->segment;
    if (gap_end - gap_start >= paragraphs) break;
    largest = std::max(largest, gap_end - gap_start);
    if (place == blocks_.end()) {
      regs.set_bx(static_cast<uint16_t>(largest));
      return refuse_with(regs, dpmi::kInsufficientMemory);
    }
    gap_start = place->segment + place->paragraphs;
  }

  DosBlock block{static_cast<uint16_t>(gap_start), 0, paragraphs};
  const uint16_t needed = descriptors_of(block);
  uint16_t index = kFirstBlockIndex;
  for (bool moved = true; moved;) {  // the lowest run of free descriptors
    moved = false;
    for (const DosBlock& b : blocks_) {
      const uint16_t first = index_of(b.selector);
      if (index < first + descriptors_of(b) && first < index + needed) {
        index = static_cast<uint16_t>(first + descriptors_of(b));
        moved = true;
      }
    }
  }
  if (index + needed > kDescriptorCount) return refuse_with(regs, dpmi::kDescriptorUnavailable);

  block.selector = selector_of(index);
  blocks_.insert(place, block);
  regs.set_ax(block.segment);
  regs.set_dx(block.selector);
  regs.set_carry(false);
}

void DpmiHost::free_dos_memory(CpuRegisters& regs) {
  const uint16_t selector = regs.dx();
  const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                               [&](const DosBlock& b) { return b.selector == selector; });
  if (it != blocks_.end()) {
    blocks_.erase(it);
    regs.set_carry(false);
    return;
  }
  // A selector of ours that is no DOS block is the wrong segment; anything else is no
  // selector at all.
  const uint16_t index = index_of(selector);
  const bool ours =
      (selector & 7) == 7 && (index == kCodeIndex || index == kDataIndex ||
                              std::any_of(blocks_.begin(), blocks_.end(), [&](const DosBlock& b) {
                                return index > index_of(b.selector) &&
                                       index < index_of(b.selector) + descriptors_of(b);
                              }));
  refuse_with(regs, ours ? dpmi::kIncorrectSegment : dpmi::kInvalidSelector);
}

void DpmiHost::simulate_real_mode_interrupt(CpuRegisters& regs) {
  // No words are copied from the protected-mode stack: the program has none the host sees.
  if (regs.cx() != 0 || regs.es != data_selector() ||
      !FlatMemory::is_writable(regs.edi, sizeof(dpmi::RealModeCall))) {
    return refuse_with(regs, dpmi::kInvalidValue);
  }
  uint8_t* where = FlatMemory::at(regs.edi);
  dpmi::RealModeCall call;
  std::memcpy(&call, where, sizeof call);

  const CpuRegisters as_received = from_structure(call);
  CpuRegisters real_mode = as_received;
  if (call.ss == 0 && call.sp == 0) {
    real_mode.ss = kDpmiHostStackSegment;
    real_mode.esp = kDpmiHostStackPointer;
  }
  real_mode_(regs.bl(), real_mode, as_received);

  to_structure(real_mode, call);
  std::memcpy(where, &call, sizeof call);
  regs.set_carry(false);
}

void DpmiHost::map_physical(CpuRegisters& regs) {
  const uint32_t physical = uint32_t{regs.bx()} << 16 | regs.cx();
  const uint32_t size = uint32_t{regs.si()} << 16 | regs.di();
  const uint32_t linear = physical < kRealModeLimit ? 0 : memory_.map_physical(physical, size);
  if (linear == 0) return refuse_with(regs, dpmi::kInvalidValue);
  regs.set_bx(static_cast<uint16_t>(linear >> 16));
  regs.set_cx(static_cast<uint16_t>(linear));
  regs.set_carry(false);
}

void DpmiHost::free_physical(CpuRegisters& regs) {
  const uint32_t linear = uint32_t{regs.bx()} << 16 | regs.cx();
  if (!memory_.unmap_physical(linear)) {
    return refuse_with(regs, dpmi::kInvalidLinearAddress);
  }
  regs.set_carry(false);
}

}  // namespace pc
