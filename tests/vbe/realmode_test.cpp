// The real-mode bridge against the emulated DPMI host: the registers of each request, the
// call structure as it reaches the host, blocks and mappings, and refusals.
#include "vbe/realmode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "tests/vbe/test_pc.h"

namespace {

using pc::CpuRegisters;
using vbetest::TestPc;

// Checks what the bridge sends to the DPMI host and how it hands the answers back. A real-mode
// interrupt is prepared in the shared rm_call structure: rm_clear_regs first, then the caller's
// fields, then rm_simulate_interrupt, after which the same structure holds the results. Blocks and
// mappings have host functions of their own, and the tests compare the recorded requests register
// by register.
TEST(RealModeBridge, CallStructureReachesHostWithOnlyTheCallersFields) {
  TestPc pc;
  // A BIOS that returns with every register it can touch set, to dirty the structure.
  pc.machine().set_real_mode_handler(0x10, [](CpuRegisters& r) {
    r.eax = r.ebx = r.ecx = r.edx = r.esi = r.edi = r.ebp = 0xA5A5A5A5u;
    r.es = r.ds = r.fs = r.gs = 0x5A5A;
    r.flags = 0x0CD5;
  });
  // The second round starts from a structure full of returned values and must send the same bytes
  // as the first, which holds only if rm_clear_regs wipes it.
  for (int round = 0; round < 2; ++round) {
    rm_clear_regs();
    rm_call.EAX = 0x4F00;
    rm_call.ES = 0x1234;
    rm_call.EDI = 0x0010;
    rm_simulate_interrupt(0x10);
  }
  ASSERT_EQ(pc.call_structures().size(), 2u);
  // The 50 bytes are the DPMI call structure, with EDI at 00h, EAX at 1Ch and ES at 22h; the rest
  // must be zero, including SS:SP, where zero makes the host supply the stack.
  uint8_t expected[50] = {};
  const uint32_t edi = 0x10, eax = 0x4F00;
  const uint16_t es = 0x1234;
  std::memcpy(expected + 0x00, &edi, 4);
  std::memcpy(expected + 0x1C, &eax, 4);
  std::memcpy(expected + 0x22, &es, 2);
  for (const vbetest::CallStructure& call : pc.call_structures()) {
    EXPECT_EQ(0, std::memcmp(call.bytes, expected, 50));
  }
  // Results come back in the structure.
  EXPECT_EQ(rm_call.EBX, 0xA5A5A5A5u);
  EXPECT_EQ(rm_call.GS, 0x5A5A);

  auto requests = pc.host_requests(0x0300);
  ASSERT_EQ(requests.size(), 2u);
  for (const pc::TraceEntry& e : requests) {
    EXPECT_EQ(e.in.eax, 0x0300u);
    EXPECT_EQ(e.in.ebx, 0x0010u);  // BL = 10h, BH = 0
    EXPECT_EQ(e.in.ecx, 0u);
    EXPECT_EQ(e.in.edx, 0u);
    EXPECT_EQ(e.in.esi, 0u);
    EXPECT_EQ(e.in.es, dos_data_selector());
    EXPECT_EQ(e.in.edi, dos_linear(&rm_call));
    EXPECT_EQ(e.in.ds, 0);
  }
  EXPECT_EQ(pc.trace().bios_calls(0x4F00).size(), 2u);
}

TEST(RealModeBridge, BlocksHoldTheirParagraphsAtSegmentTimesSixteen) {
  TestPc pc;
  const uint16_t sizes[] = {32, 16};
  LowBlock blocks[2];
  for (int i = 0; i < 2; ++i) {
    rm_alloc_block(sizes[i], &blocks[i]);
    ASSERT_NE(blocks[i].selector, 0);
    uint8_t* bytes = static_cast<uint8_t*>(dos_flat(blocks[i].segment * 16u));
    std::memset(bytes, 0x77, sizes[i] * 16u);  // the whole block is the program's
  }
  auto allocs = pc.host_requests(0x0100);
  ASSERT_EQ(allocs.size(), 2u);
  auto held = pc.machine().dpmi().dos_blocks();
  ASSERT_EQ(held.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(allocs[i].in.eax, 0x0100u);
    EXPECT_EQ(allocs[i].in.ebx, sizes[i]);
    bool found = false;
    // Held blocks are matched by selector, so the test does not depend on the order in which the
    // host lists them.
    for (const auto& h : held) {
      if (h.selector == blocks[i].selector) {
        found = true;
        EXPECT_EQ(h.segment, blocks[i].segment);
        EXPECT_EQ(h.paragraphs, sizes[i]);
      }
    }
    EXPECT_TRUE(found);
  }

  // A real-mode call first leaves the data selector in the segment image: the frees must
  // send zeros all the same.
  rm_clear_regs();
  rm_simulate_interrupt(0x10);
  rm_free_block(blocks[1]);
  rm_free_block(blocks[0]);
  auto frees = pc.host_requests(0x0101);
  ASSERT_EQ(frees.size(), 2u);
  // The host frees a block by the selector in DX, not by its segment.
  EXPECT_EQ(frees[0].in.dx(), blocks[1].selector);
  EXPECT_EQ(frees[1].in.dx(), blocks[0].selector);
  for (const auto& f : frees) {
    EXPECT_EQ(f.in.es, 0);
    EXPECT_EQ(f.in.ds, 0);
  }
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

TEST(RealModeBridge, MapAndUnmapSendTheAddressAndSizeInWordPairs) {
  TestPc pc;
  // A fixed answer makes the returned address predictable: its halves 0x8040 and 0x0000 must come
  // back joined as 0x80400000 and be split again for the unmap.
  pc.answer_mappings(0x80400000u);
  EXPECT_EQ(rm_map_physical(0xE0000000u, 0x400000u), 0x80400000u);
  rm_unmap_physical(0x80400000u);

  auto maps = pc.host_requests(0x0800);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].in.eax, 0x0800u);
  // 0xE0000000 travels as BX = 0xE000 and CX = 0, the size 0x400000 as SI = 0x0040 and DI = 0;
  // comparing full registers also requires the upper halves to be clear.
  EXPECT_EQ(maps[0].in.ebx, 0xE000u);
  EXPECT_EQ(maps[0].in.ecx, 0x0000u);
  EXPECT_EQ(maps[0].in.esi, 0x0040u);
  EXPECT_EQ(maps[0].in.edi, 0x0000u);
  auto unmaps = pc.host_requests(0x0801);
  ASSERT_EQ(unmaps.size(), 1u);
  EXPECT_EQ(unmaps[0].in.eax, 0x0801u);
  EXPECT_EQ(unmaps[0].in.ebx, 0x8040u);
  EXPECT_EQ(unmaps[0].in.ecx, 0x0000u);
}

TEST(RealModeBridge, MappingTheCardsMemoryGivesAView) {
  TestPc pc;
  uint32_t linear = rm_map_physical(0xE0000000u, 0x400000u);
  ASSERT_NE(linear, 0u);
  auto views = pc.machine().dpmi().mappings();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].linear, linear);
  EXPECT_EQ(views[0].physical, 0xE0000000u);
  // 0x3FFFFF is the last byte of the 4 MiB asked for, so the view has to cover the whole length.
  static_cast<uint8_t*>(dos_flat(linear))[0x3FFFFF] = 0x42;
  EXPECT_EQ(pc.machine().card().memory().data()[0x3FFFFF], 0x42);
  rm_unmap_physical(linear);
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

TEST(RealModeBridge, RefusalsLeaveEmptyAnswers) {
  TestPc pc({.refused = {0x0100, 0x0800}});
  // Starts non-zero so that the zeros below can only come from rm_alloc_block, whose callers take
  // selector 0 as a refusal.
  LowBlock block = {0x1234, 0x5678};
  rm_alloc_block(32, &block);
  EXPECT_EQ(block.segment, 0);
  EXPECT_EQ(block.selector, 0);
  EXPECT_EQ(rm_map_physical(0xE0000000u, 0x400000u), 0u);
  EXPECT_EQ(pc.host_requests(0x0100).size(), 1u);
  EXPECT_EQ(pc.host_requests(0x0800).size(), 1u);
  EXPECT_TRUE(pc.host_requests(0x0100)[0].out.carry());
}

}  // namespace
