// The DPMI functions over DOS and the stub's descriptor table. A DOS block's segments are
// also written into the boot record, so that the stub frees what the program still holds
// however it ends.
#include "extender/dpmi.h"

#include <string.h>

#include "extender/real_mode.h"

using namespace dpmi;  // the standard's functions, error codes and call structure

namespace {

constexpr uint32_t kSlots = kBootDosBlocks;  // as many blocks as the stub frees, and mappings
constexpr uint32_t kRealModeLimit = 0x100000;
constexpr uint32_t kConventionalEnd = 0xA0000;
constexpr uint32_t kLowData = 0x500;  // past the interrupt vectors and the BIOS's data

struct DpmiBlock {
  uint16_t segment, selector, descriptors;  // segment 0: a free slot
};

struct DpmiState {
  DpmiBlock blocks[kSlots];
  uint32_t mappings[kSlots];  // linear addresses handed out; 0 for none
  bool descriptor_used[kBlockDescriptors];
};

DpmiState dpmi;

uint16_t low(uint32_t reg) { return static_cast<uint16_t>(reg); }

void set_low(uint32_t* reg, uint16_t value) { *reg = (*reg & 0xFFFF0000u) | value; }

void refuse(HostRegisters* regs, uint16_t code) {
  set_low(&regs->eax, code);
  regs->carry = 0xFFFFFFFFu;
}

uint8_t* descriptor(uint32_t index) {
  return static_cast<uint8_t*>(dos_flat(extender_boot()->gdt)) + kFirstBlockSelector + 8 * index;
}

// A 16-bit data descriptor for `size` bytes (at most 64 KiB) at `base`.
void write_descriptor(uint32_t index, uint32_t base, uint32_t size) {
  const uint32_t limit = size - 1;
  uint8_t* d = descriptor(index);
  d[0] = static_cast<uint8_t>(limit);
  d[1] = static_cast<uint8_t>(limit >> 8);
  d[2] = static_cast<uint8_t>(base);
  d[3] = static_cast<uint8_t>(base >> 8);
  d[4] = static_cast<uint8_t>(base >> 16);
  d[5] = 0x92;  // present, ring 0, data, writable
  d[6] = 0;
  d[7] = static_cast<uint8_t>(base >> 24);
}

// The first of `count` consecutive free descriptors, or kBlockDescriptors.
uint32_t free_descriptors(uint32_t count) {
  for (uint32_t first = 0; first + count <= kBlockDescriptors; ++first) {
    uint32_t n = 0;
    while (n < count && !dpmi.descriptor_used[first + n]) ++n;
    if (n == count) return first;
  }
  return kBlockDescriptors;
}

uint32_t free_slot(void) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (dpmi.blocks[i].segment == 0) return i;
  }
  return kSlots;
}

// INT 21h/48h with DOS's last-fit strategy, and the strategy as it was after: the blocks
// come from the top of conventional memory, away from the program and the first 64 KiB
// (where a display module that trusts BIOS pointers only above it would not look).
void allocate_high(RealModeCall* call) {
  RealModeCall strategy = {};
  strategy.eax = 0x5800;
  extender_interrupt(0x21, &strategy);
  const uint16_t before = low(strategy.eax);
  strategy = RealModeCall{};
  strategy.eax = 0x5801;
  strategy.ebx = 2;  // last fit
  extender_interrupt(0x21, &strategy);
  extender_interrupt(0x21, call);
  strategy = RealModeCall{};
  strategy.eax = 0x5801;
  strategy.ebx = before;
  extender_interrupt(0x21, &strategy);
}

void allocate_dos_memory(HostRegisters* regs) {
  const uint16_t paragraphs = low(regs->ebx);
  if (paragraphs == 0) return refuse(regs, kInvalidValue);
  const uint32_t count = (paragraphs + 0xFFFu) / 0x1000u;  // one descriptor per 64 KiB
  const uint32_t first = free_descriptors(count);
  const uint32_t slot = free_slot();
  if (first == kBlockDescriptors || slot == kSlots) return refuse(regs, kDescriptorUnavailable);
  RealModeCall call = {};
  call.eax = 0x4800;
  call.ebx = paragraphs;
  allocate_high(&call);
  if (call.flags & kCarryFlag) {
    set_low(&regs->ebx, low(call.ebx));  // the largest block DOS has
    return refuse(regs, low(call.eax));
  }
  const uint16_t segment = low(call.eax);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rest = paragraphs * 16u - i * 0x10000u;
    write_descriptor(first + i, segment * 16u + i * 0x10000u, rest < 0x10000u ? rest : 0x10000u);
    dpmi.descriptor_used[first + i] = true;
  }
  const uint16_t selector = static_cast<uint16_t>(kFirstBlockSelector + 8 * first);
  dpmi.blocks[slot] = DpmiBlock{segment, selector, static_cast<uint16_t>(count)};
  extender_boot()->dos_blocks[slot] = segment;
  set_low(&regs->eax, segment);
  set_low(&regs->edx, selector);
  regs->carry = 0;
}

// A selector this host gave out that is no DOS block's: its own, or one within a block.
bool host_selector(uint16_t selector) {
  if (selector == kFlatCodeSelector || selector == kFlatDataSelector) return true;
  if (selector >= kStubCode32Selector && selector < kFirstBlockSelector && selector % 8 == 0) {
    return true;
  }
  const uint32_t index = (selector - kFirstBlockSelector) / 8u;
  return selector >= kFirstBlockSelector && selector % 8 == 0 && index < kBlockDescriptors &&
         dpmi.descriptor_used[index];
}

void free_dos_memory(HostRegisters* regs) {
  const uint16_t selector = low(regs->edx);
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    DpmiBlock& b = dpmi.blocks[slot];
    if (b.segment == 0 || b.selector != selector) continue;
    RealModeCall call = {};
    call.eax = 0x4900;
    call.es = b.segment;
    extender_interrupt(0x21, &call);
    if (call.flags & kCarryFlag) return refuse(regs, low(call.eax));
    const uint32_t first = (b.selector - kFirstBlockSelector) / 8u;
    for (uint32_t i = 0; i < b.descriptors; ++i) {
      memset(descriptor(first + i), 0, 8);
      dpmi.descriptor_used[first + i] = false;
    }
    b = DpmiBlock{0, 0, 0};
    extender_boot()->dos_blocks[slot] = 0;
    regs->carry = 0;
    return;
  }
  refuse(regs, host_selector(selector) ? kIncorrectSegment : kInvalidSelector);
}

// Whether the call structure lies where the program has memory: conventional memory above
// the BIOS's data, or the program's own block.
bool structure_in_memory(uint32_t address) {
  const uint32_t end = address + sizeof(RealModeCall);
  const ExtenderBoot* boot = extender_boot();
  if (end < address) return false;
  return (address >= kLowData && end <= kConventionalEnd) ||
         (address >= boot->load_address && end <= boot->heap_end);
}

void simulate_real_mode_interrupt(HostRegisters* regs, HostSegments* segs) {
  // No words are copied from the protected-mode stack.
  if (low(regs->ecx) != 0 || segs->es != kFlatDataSelector || !structure_in_memory(regs->edi)) {
    return refuse(regs, kInvalidValue);
  }
  extender_interrupt(static_cast<uint8_t>(regs->ebx),
                     static_cast<RealModeCall*>(dos_flat(regs->edi)));
  regs->carry = 0;
}

// Without paging a physical address is its own linear address; the host keeps an account
// so that only what it handed out is freed.
void map_physical(HostRegisters* regs) {
  const uint32_t physical = uint32_t{low(regs->ebx)} << 16 | low(regs->ecx);
  const uint32_t size = uint32_t{low(regs->esi)} << 16 | low(regs->edi);
  uint32_t slot = 0;
  while (slot < kSlots && dpmi.mappings[slot] != 0) ++slot;
  if (physical < kRealModeLimit || size == 0 || physical + (size - 1) < physical ||
      slot == kSlots) {
    return refuse(regs, kInvalidValue);
  }
  dpmi.mappings[slot] = physical;
  set_low(&regs->ebx, static_cast<uint16_t>(physical >> 16));
  set_low(&regs->ecx, static_cast<uint16_t>(physical));
  regs->carry = 0;
}

void free_physical(HostRegisters* regs) {
  const uint32_t linear = uint32_t{low(regs->ebx)} << 16 | low(regs->ecx);
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (dpmi.mappings[slot] == linear && linear != 0) {
      dpmi.mappings[slot] = 0;
      regs->carry = 0;
      return;
    }
  }
  refuse(regs, kInvalidLinearAddress);
}

}  // namespace

void extender_dpmi(HostRegisters* regs, HostSegments* segs) {
  switch (low(regs->eax)) {
    case kAllocateDosMemory:
      return allocate_dos_memory(regs);
    case kFreeDosMemory:
      return free_dos_memory(regs);
    case kSimulateRealModeInterrupt:
      return simulate_real_mode_interrupt(regs, segs);
    case kPhysicalAddressMapping:
      return map_physical(regs);
    case kFreePhysicalAddressMapping:
      return free_physical(regs);
    default:
      return refuse(regs, kUnsupportedFunction);
  }
}
