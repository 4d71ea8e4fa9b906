// The DPMI host through the program's own road, interrupt 31h raised with dos_int386x: each
// function's success and refusal with its standard code, the real-mode call structure's
// round trip, and the account of blocks and mappings.
#include "pc/dpmi_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "fault_expectation.h"
#include "pc/machine.h"

namespace {

using pc::TraceEntry;

// One object serves several tests, so a test that runs a real-mode interrupt with it assigns it
// whole first. The refusal tests need only its address, which is a valid place for a structure.
dpmi::RealModeCall call_structure;  // module-level, as the program keeps it

uint32_t linear(const void* p) { return dos_linear(p); }

// The helpers fill HostRegisters in the order EAX, EBX, ECX, EDX, ESI, EDI and leave the last
// member zero. Each test has a fresh machine, so segments and selectors handed out in one test do
// not shift those of another.
class DpmiHostTest : public testing::Test {
 protected:
  static pc::MachineConfig config() {
    pc::MachineConfig c;
    c.clock = pc::ClockKind::virtual_time;
    c.trace = true;
    return c;
  }

  // One interrupt 31h with ES the program's data selector, as the display module makes it.
  HostRegisters host(HostRegisters regs) {
    HostSegments segs{};
    segs.es = dos_data_selector();
    segs.ds = dos_data_selector();
    dos_int386x(0x31, &regs, &segs);
    return regs;
  }
  HostRegisters allocate(uint16_t paragraphs) { return host({0x0100, paragraphs, 0, 0, 0, 0, 0}); }
  HostRegisters free_block(uint16_t selector) { return host({0x0101, 0, 0, selector, 0, 0, 0}); }
  // Addresses and sizes travel as 16-bit halves, high half first. Physical 0xE0000000 with size
  // 0x400000 becomes BX=0xE000, CX=0, SI=0x0040, DI=0.
  HostRegisters map(uint32_t physical, uint32_t size) {
    return host({0x0800, physical >> 16, physical & 0xFFFF, 0, size >> 16, size & 0xFFFF, 0});
  }
  HostRegisters unmap(uint32_t at) { return host({0x0801, at >> 16, at & 0xFFFF, 0, 0, 0, 0}); }

  pc::Machine machine{config()};
};

TEST_F(DpmiHostTest, DosBlocksAreFirstFitInConventionalMemory) {
  const HostRegisters a = allocate(32);
  const HostRegisters b = allocate(16);
  ASSERT_EQ(a.carry, 0u);
  ASSERT_EQ(b.carry, 0u);
  EXPECT_EQ(a.eax & 0xFFFF, 0x1000u);  // the first segment a program may have
  EXPECT_EQ(b.eax & 0xFFFF, 0x1020u);  // 32 paragraphs are 512 bytes
  EXPECT_NE(a.edx & 0xFFFF, b.edx & 0xFFFF);
  // A real-mode segment times 16 is its linear address, here 0x10200. The write fills the whole
  // block, 16 paragraphs of 16 bytes.
  std::memset(dos_flat((b.eax & 0xFFFF) * 16), 0x77, 256);

  EXPECT_EQ(free_block(static_cast<uint16_t>(a.edx)).carry, 0u);
  // The gap is 32 paragraphs, 0x1000 to 0x101F. Taking 20 leaves 12, so the 40 asked for next must
  // go behind b, at 0x1020 + 16 = 0x1030.
  const HostRegisters c = allocate(20);  // fits the gap a left
  EXPECT_EQ(c.eax & 0xFFFF, 0x1000u);
  const HostRegisters d = allocate(40);  // does not
  EXPECT_EQ(d.eax & 0xFFFF, 0x1030u);

  ASSERT_EQ(machine.dpmi().dos_blocks().size(), 3u);
  // b is the middle entry although c was allocated after it: c took the place at 0x1000 and d lies
  // above b.
  EXPECT_EQ(machine.dpmi().dos_blocks()[1].segment, 0x1020u);
  EXPECT_EQ(machine.dpmi().dos_blocks()[1].paragraphs, 16u);
  for (uint32_t sel : {b.edx, c.edx, d.edx}) free_block(static_cast<uint16_t>(sel));
  EXPECT_TRUE(machine.dpmi().holds_nothing());
}

TEST_F(DpmiHostTest, ABlockAbove64KTakesConsecutiveSelectors) {
  // 0x2000 paragraphs are 131072 bytes, and one 16-bit descriptor spans 64 KiB. Selectors of
  // neighbouring descriptors are 8 apart, so this block holds base and base + 8, and the next
  // block starts at base + 16.
  const HostRegisters big = allocate(0x2000);  // 128 KiB: two descriptors
  const HostRegisters small = allocate(1);
  const auto base = static_cast<uint16_t>(big.edx);
  EXPECT_EQ(small.edx & 0xFFFF, base + 16u);
  // The second selector belongs to the block but does not name it. The refusal must leave the
  // block whole, or the release through base below would fail.
  const HostRegisters inner = free_block(static_cast<uint16_t>(base + 8));
  EXPECT_EQ(inner.carry, 0xFFFFFFFFu);
  EXPECT_EQ(inner.eax & 0xFFFF, dpmi::kIncorrectSegment);
  EXPECT_EQ(free_block(base).carry, 0u);
}

TEST_F(DpmiHostTest, AllOfConventionalMemoryAndNoMore) {
  // From segment 0x1000, 0x9000 paragraphs reach up to 0xA000, the start of the PC's video memory:
  // 576 KiB in one block.
  const HostRegisters all = allocate(0x9000);
  ASSERT_EQ(all.carry, 0u);
  const HostRegisters more = allocate(1);
  EXPECT_EQ(more.carry, 0xFFFFFFFFu);
  EXPECT_EQ(more.eax & 0xFFFF, dpmi::kInsufficientMemory);
  // A refused allocation reports the largest free block in BX, which is zero once everything is
  // taken.
  EXPECT_EQ(more.ebx & 0xFFFF, 0u);
}

TEST_F(DpmiHostTest, PhysicalMappingViewsTheCardsMemory) {
  const HostRegisters mapped = map(0xE0000000u, 0x400000);
  ASSERT_EQ(mapped.carry, 0u);
  // The linear address comes back in BX:CX, high half first.
  const uint32_t at = (mapped.ebx & 0xFFFF) << 16 | (mapped.ecx & 0xFFFF);
  // The last byte of the 4 MiB is written through the mapping and read from the card itself, which
  // shows both that the mapping is a view and not a copy, and that it reaches its full size.
  static_cast<uint8_t*>(dos_flat(at))[0x3FFFFF] = 0x42;
  EXPECT_EQ(machine.card().memory().data()[0x3FFFFF], 0x42);
  ASSERT_EQ(machine.dpmi().mappings().size(), 1u);
  EXPECT_EQ(machine.dpmi().mappings()[0].linear, at);
  EXPECT_FALSE(machine.dpmi().holds_nothing());

  EXPECT_EQ(unmap(at).carry, 0u);
  EXPECT_TRUE(machine.dpmi().holds_nothing());
  // The old address must stop being readable, with the fault at exactly that address.
  EXPECT_FAULT_AT(fault_expectation::read_byte(at), at);
}

// Every refusal: carry all ones, the function's code in AX, and nothing changed.
struct Refusal {
  const char* what;
  HostRegisters in;
  uint16_t code;
  bool es_is_data = true;
};

TEST_F(DpmiHostTest, RefusalsCarryTheStandardCodes) {
  // With a valid address here, the rows on stack words and on ES can be refused only for the one
  // thing each gets wrong.
  const uint32_t structure = linear(&call_structure);
  const Refusal refusals[] = {
      {"0100h more than there is", {0x0100, 0xFFFF, 0, 0, 0, 0, 0}, dpmi::kInsufficientMemory},
      {"0100h no paragraphs", {0x0100, 0, 0, 0, 0, 0, 0}, dpmi::kInvalidValue},
      {"0101h no selector", {0x0101, 0, 0, 0x1234, 0, 0, 0}, dpmi::kInvalidSelector},
      {"0101h the data selector",
       {0x0101, 0, 0, dos_data_selector(), 0, 0, 0},
       dpmi::kIncorrectSegment},
      {"0300h structure at null", {0x0300, 0x10, 0, 0, 0, 0, 0}, dpmi::kInvalidValue},
      {"0300h structure in the ROM", {0x0300, 0x10, 0, 0, 0, 0xC0000, 0}, dpmi::kInvalidValue},
      {"0300h structure past 4 GiB", {0x0300, 0x10, 0, 0, 0, 0xFFFFFFF0u, 0}, dpmi::kInvalidValue},
      {"0300h stack words", {0x0300, 0x10, 1, 0, 0, structure, 0}, dpmi::kInvalidValue},
      {"0300h ES not the data selector",
       {0x0300, 0x10, 0, 0, 0, structure, 0},
       dpmi::kInvalidValue,
       false},
      {"0800h below 1 MiB", {0x0800, 0x000A, 0, 0, 0x0001, 0, 0}, dpmi::kInvalidValue},
      {"0800h size 0", {0x0800, 0xE000, 0, 0, 0, 0, 0}, dpmi::kInvalidValue},
      {"0800h no device there", {0x0800, 0xD000, 0, 0, 0x0040, 0, 0}, dpmi::kInvalidValue},
      {"0800h past the card's end", {0x0800, 0xE000, 0, 0, 0x0080, 0, 0}, dpmi::kInvalidValue},
      {"0801h no mapping", {0x0801, 0x1234, 0, 0, 0, 0, 0}, dpmi::kInvalidLinearAddress},
      {"0400h unsupported", {0x0400, 0, 0, 0, 0, 0, 0}, dpmi::kUnsupportedFunction},
      {"0000h unsupported", {0x0000, 0, 0, 0, 0, 0, 0}, dpmi::kUnsupportedFunction},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // The row's own registers are kept as the reference for what must come back unchanged.
    HostRegisters regs = r.in;
    HostSegments segs{};
    segs.es = r.es_is_data ? dos_data_selector() : 0x1000;
    dos_int386x(0x31, &regs, &segs);
    EXPECT_EQ(regs.carry, 0xFFFFFFFFu);
    // The code replaces AX alone, and the upper half of EAX is kept.
    EXPECT_EQ(regs.eax, (r.in.eax & 0xFFFF0000u) | r.code);
    // Function 0100h is left out because its refusal returns the largest free block in BX.
    if (r.in.eax != 0x0100) {
      EXPECT_EQ(regs.ebx, r.in.ebx);
    }
    EXPECT_EQ(regs.ecx, r.in.ecx);
    EXPECT_EQ(regs.edx, r.in.edx);
    EXPECT_TRUE(machine.dpmi().holds_nothing());
  }
  // This rests on the check that ended every row: with nothing held, all 0x9000 paragraphs are
  // free.
  EXPECT_EQ(host(refusals[0].in).ebx & 0xFFFF, 0x9000u);  // the largest free block
}

TEST_F(DpmiHostTest, InjectedRefusalsLookLikeTheRealOnes) {
  struct Injected {
    uint16_t function, code;
  };
  for (const Injected& i :
       {Injected{0x0100, dpmi::kInsufficientMemory}, Injected{0x0101, dpmi::kIncorrectSegment},
        Injected{0x0300, dpmi::kInvalidValue}, Injected{0x0800, dpmi::kInvalidValue},
        Injected{0x0801, dpmi::kInvalidLinearAddress}}) {
    // All five refusals are set before the first call, and each function is then called once. The
    // allocation of 16 paragraphs would fit an empty host, so its failure comes from the
    // injection.
    machine.dpmi().refuse(i.function);
  }
  const HostRegisters alloc = allocate(16);
  EXPECT_EQ(alloc.carry, 0xFFFFFFFFu);
  EXPECT_EQ(alloc.eax & 0xFFFF, dpmi::kInsufficientMemory);
  EXPECT_EQ(alloc.ebx & 0xFFFF, 0u);  // as if conventional memory were full
  EXPECT_EQ(map(0xE0000000u, 0x1000).eax & 0xFFFF, dpmi::kInvalidValue);
  EXPECT_EQ(unmap(0x40000000u).eax & 0xFFFF, dpmi::kInvalidLinearAddress);
  EXPECT_EQ(free_block(0x87).eax & 0xFFFF, dpmi::kIncorrectSegment);
  const HostRegisters simulate = host({0x0300, 0x10, 0, 0, 0, linear(&call_structure), 0});
  EXPECT_EQ(simulate.eax & 0xFFFF, dpmi::kInvalidValue);
  // A refused 0300h must stop before the interrupt it names, so no real-mode entry for 10h is
  // traced.
  EXPECT_TRUE(machine.trace().of(TraceEntry::Kind::real_mode, 0x10).empty());
  EXPECT_TRUE(machine.dpmi().holds_nothing());
}

// The structure's fields by name, so a mismatch reads as one.
std::string describe(const dpmi::RealModeCall& s) {
  // The reserved field is not printed, so comparing two descriptions does not cover it.
  char text[256];
  std::snprintf(text, sizeof text,
                "eax=%x ebx=%x ecx=%x edx=%x esi=%x edi=%x ebp=%x flags=%x es=%x ds=%x fs=%x "
                "gs=%x cs:ip=%x:%x ss:sp=%x:%x",
                s.eax, s.ebx, s.ecx, s.edx, s.esi, s.edi, s.ebp, s.flags, s.es, s.ds, s.fs, s.gs,
                s.cs, s.ip, s.ss, s.sp);
  return text;
}

TEST_F(DpmiHostTest, TheCallStructureMakesTheRoundTrip) {
  // In the standard's field order: edi esi ebp reserved ebx edx ecx eax, flags es ds fs gs,
  // ip cs sp ss. SS:SP zero asks for the host's stack.
  call_structure = {0x0010, 0x3333, 0x4444, 0,      0x1111, 0x2222, 0x0111, 0x4F01, pc::kZeroFlag,
                    0x1000, 0x1100, 0x1200, 0x1300, 0x5678, 0x1234, 0,      0};
  // The same values as the structure, in the form the trace records, with SS:SP still zero.
  pc::CpuRegisters as_given;
  as_given.eax = 0x4F01, as_given.ebx = 0x1111, as_given.ecx = 0x0111, as_given.edx = 0x2222;
  as_given.esi = 0x3333, as_given.edi = 0x0010, as_given.ebp = 0x4444, as_given.es = 0x1000;
  as_given.ds = 0x1100, as_given.fs = 0x1200, as_given.gs = 0x1300, as_given.cs = 0x1234;
  as_given.ip = 0x5678, as_given.flags = pc::kZeroFlag;
  // What the handler should see: the given registers, with the zero SS:SP replaced by the host's
  // stack.
  pc::CpuRegisters on_host_stack = as_given;
  on_host_stack.ss = pc::kDpmiHostStackSegment;
  on_host_stack.esp = pc::kDpmiHostStackPointer;
  pc::CpuRegisters returned;  // the handler's stack and code pointers change too
  returned.eax = 0x004F, returned.ebx = 0xB0B0, returned.ecx = 0xC0C0, returned.edx = 0xD0D0;
  returned.esi = 0x5151, returned.edi = 0xD1D1, returned.ebp = 0xB9B9, returned.esp = 0x100;
  returned.es = 0x2000, returned.ds = 0x3000, returned.fs = 0x4000, returned.gs = 0x5000;
  returned.ss = 0x6000, returned.cs = 0x7000, returned.ip = 0x200;
  returned.flags = pc::kZeroFlag | pc::kCarryFlag;
  pc::CpuRegisters seen;
  // The handler saves what it was given before overwriting every register, so one call checks both
  // directions.
  machine.set_real_mode_handler(0x42, [&](pc::CpuRegisters& r) {
    seen = r;
    r = returned;
  });

  const HostRegisters r = host({0x0300, 0x42, 0, 0, 0, linear(&call_structure), 0});
  // The handler returns with its carry flag set, yet the 31h call itself succeeded. The
  // interrupt's carry comes back only in the structure's flags.
  EXPECT_EQ(r.carry, 0u);
  EXPECT_EQ(r.eax & 0xFFFF, 0x0300u);
  EXPECT_EQ(seen, on_host_stack);
  // Registers, flags and data segments come back; the caller's CS:IP and SS:SP do not move.
  const uint16_t flags = returned.flags;
  // CS:IP stays 1234:5678 and SS:SP stays zero, although the handler left 7000:0200 and 6000:0100.
  const dpmi::RealModeCall want = {0xD1D1, 0x5151, 0xB9B9, 0,      0xB0B0, 0xD0D0,
                                   0xC0C0, 0x004F, flags,  0x2000, 0x3000, 0x4000,
                                   0x5000, 0x5678, 0x1234, 0,      0};
  EXPECT_EQ(describe(call_structure), describe(want));

  // The program's 31h first, then the interrupt it ran, traced with the structure as it came.
  const auto& entries = machine.trace().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, TraceEntry::Kind::program);
  EXPECT_EQ(entries[0].vector, 0x31);
  EXPECT_EQ(entries[0].in.ax(), 0x0300u);
  EXPECT_FALSE(entries[0].out.carry());
  EXPECT_EQ(entries[1].kind, TraceEntry::Kind::real_mode);
  EXPECT_EQ(entries[1].vector, 0x42);
  EXPECT_EQ(entries[1].in, as_given);
  // The trace keeps the handler's full result, including the stack and code pointers that the
  // structure does not take back.
  EXPECT_EQ(entries[1].out, returned);
}

TEST_F(DpmiHostTest, ACallersOwnStackIsUsed) {
  uint16_t ss = 0, sp = 0;
  machine.set_real_mode_handler(0x42, [&](pc::CpuRegisters& r) {
    ss = r.ss;
    sp = static_cast<uint16_t>(r.esp);
  });
  // Clearing first removes what an earlier test left, so only the stack is set.
  call_structure = {};
  call_structure.ss = 0x9000;
  call_structure.sp = 0xFFFE;
  host({0x0300, 0x42, 0, 0, 0, linear(&call_structure), 0});
  // Both variables began as zero, so these checks also fail if the handler never ran.
  EXPECT_EQ(ss, 0x9000u);
  EXPECT_EQ(sp, 0xFFFEu);
}

TEST_F(DpmiHostTest, AVectorWithoutAHandlerLeavesTheStructureAsItWas) {
  call_structure = {};
  call_structure.eax = 0x1234;
  // A carry set beforehand must survive: the host neither clears it nor uses it to report the
  // absent handler, and the 31h call still succeeds.
  call_structure.flags = pc::kCarryFlag;
  const HostRegisters r = host({0x0300, 0x99, 0, 0, 0, linear(&call_structure), 0});
  EXPECT_EQ(r.carry, 0u);
  EXPECT_EQ(call_structure.eax, 0x1234u);
  EXPECT_EQ(call_structure.flags, pc::kCarryFlag);
}

}  // namespace
