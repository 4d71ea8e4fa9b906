// The display module over the emulated PC with a test BIOS of known answers: controller
// information, mode search, mode set, mapping, the other controls, close, and a failed open.
#include "vbe/vbe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "tests/vbe/test_pc.h"

namespace {

using pc::CpuRegisters;
using pc::TraceEntry;
using vbetest::TestBios;
using vbetest::TestPc;

// Near misses of 320x240x16 first, then two exact matches, 113h and 114h.
TestBios standard_bios() {
  // Each near miss differs from 320x240x16 in exactly one field: 110h and 115h in depth, 10Eh and
  // 112h in height, 111h in width. A search that left out one comparison would therefore stop too
  // early, at 10Eh for instance if it ignored the height.
  return vbetest::listing({{0x110, 320, 240, 15},
                           {0x10E, 320, 200, 16},
                           {0x111, 640, 240, 16},
                           {0x112, 320, 480, 16},
                           {0x115, 320, 240, 32},
                           {0x113, 320, 240, 16},
                           {0x114, 320, 240, 16}});
}

// Covers every function of interrupt 10h that was reached in real mode, so an empty or unchanged
// result shows that no BIOS call at all was made. A mode set the program raises itself is traced
// as Kind::program and does not appear here.
std::vector<TraceEntry> bios_calls(TestPc& pc) {
  return pc.trace().of(TraceEntry::Kind::real_mode, 0x10);
}

// The AX of every interrupt 31h request, in order.
std::vector<uint16_t> host_functions(TestPc& pc) {
  // Real-mode calls are carried by function 0300h, so each VBE call shows up here as a 0300h among
  // the allocations and mappings.
  std::vector<uint16_t> out;
  for (const TraceEntry& e : pc.trace().of(TraceEntry::Kind::program, 0x31)) {
    out.push_back(e.in.ax());
  }
  return out;
}

TEST(VbeOpen, AsksForTheVbe2BlockInTheLargerBlock) {
  TestPc pc;
  pc.install(standard_bios());
  std::vector<uint8_t> at_call;
  // Has to follow install(), because the wrapper takes over whatever handler is current and passes
  // every call on to it.
  pc::InterruptHandler bios = pc.machine().real_mode_handler(0x10);
  pc.machine().set_real_mode_handler(0x10, [&](CpuRegisters& r) {
    if (r.ax() == 0x4F00) {
      // The block is copied before the BIOS runs, since the answer overwrites the request in the
      // same memory. If the address were not readable, at_call would stay empty and the comparison
      // below would fail.
      const uint8_t* block = vbetest::real_mode(r.es * 16u + r.di(), 512);
      if (block) at_call.assign(block, block + 512);
    }
    bios(r);
  });

  EXPECT_EQ(vbe_open(), 1);

  // The signature asks for the VBE 2.0 form of the answer. The other 508 bytes must be zero, so
  // the module has to clear the block before the call.
  std::vector<uint8_t> expected(512, 0);
  std::memcpy(expected.data(), "VBE2", 4);
  EXPECT_EQ(at_call, expected);
  auto allocs = pc.host_requests(0x0100);
  ASSERT_EQ(allocs.size(), 2u);
  // DPMI function 0100h counts in paragraphs of 16 bytes: 32 make the 512-byte controller block
  // and 16 the 256-byte mode block.
  EXPECT_EQ(allocs[0].in.bx(), 32);
  EXPECT_EQ(allocs[1].in.bx(), 16);
  EXPECT_EQ(vbe_context.controller_block.segment, allocs[0].out.ax());
  EXPECT_EQ(vbe_context.mode_block.segment, allocs[1].out.ax());
  EXPECT_EQ(vbe_context.controller_info, vbe_context.controller_block.segment * 16u);
  EXPECT_EQ(vbe_context.mode_info, vbe_context.mode_block.segment * 16u);

  auto calls = pc.trace().bios_calls(0x4F00);
  ASSERT_EQ(calls.size(), 1u);
  // The full 32-bit registers are compared, so leftovers in an upper half would fail too.
  EXPECT_EQ(calls[0].in.eax, 0x4F00u);
  EXPECT_EQ(calls[0].in.es, vbe_context.controller_block.segment);
  EXPECT_EQ(calls[0].in.edi, 0u);
  EXPECT_EQ(calls[0].in.ecx, 0u);
}

TEST(VbeOpen, BlockOfSegment9F00LiesAt9F000) {
  TestPc pc;
  // Only the 32-paragraph request and the release of its selector are answered here. The release
  // must be caught as well, because the host never handed out 00A8h itself. The mode block still
  // comes from the host, which is what the final holds_nothing() checks.
  pc.hook_host([](CpuRegisters& r) {
    if (r.ax() == 0x0100 && r.bx() == 32) {
      r.set_ax(0x9F00);
      r.set_dx(0x00A8);
    } else if (!(r.ax() == 0x0101 && r.dx() == 0x00A8)) {
      return false;
    }
    // A clear carry flag is how a DPMI function reports success.
    r.set_carry(false);
    return true;
  });
  ASSERT_EQ(vbe_open(), 1);
  EXPECT_EQ(vbe_context.controller_block.segment, 0x9F00);
  EXPECT_EQ(vbe_context.controller_block.selector, 0x00A8);
  EXPECT_EQ(vbe_context.controller_info, 0x9F000u);
  EXPECT_EQ(0, std::memcmp(vbetest::real_mode(0x9F000, 4), "VESA", 4));
  vbe_close();
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

// Nothing of an earlier open carries over: a bank set before is set again after.
TEST(VbeOpen, StartsFromACleanContext) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  // Leaves bank 3, and then a pitch and a depth, in the context. If the second open kept the bank,
  // the last vbe_set_bank(3) would count as no change and make no call.
  vbe_set_bank(3);
  vbe_set_mode(0x113, 1, 1);
  vbe_close();
  EXPECT_EQ(vbe_open(), 1);
  EXPECT_EQ(vbe_context.current_bank, -1);
  EXPECT_EQ(vbe_context.bytes_per_scan_line, 0u);
  EXPECT_EQ(vbe_context.bits_per_pixel, 0);
  pc.trace().clear();
  vbe_set_bank(3);
  EXPECT_EQ(pc.trace().bios_calls(0x4F05).size(), 1u);
}

TEST(VbeOpen, MakesTheFivePointersFlat) {
  TestPc pc;
  TestBios bios = standard_bios();
  // A far pointer holds the segment in its high word and the offset in its low word, and becomes
  // segment * 16 + offset. C000:1234 gives C0000h + 1234h = C1234h, and 1234:5678 gives 12340h +
  // 5678h = 179B8h.
  bios.oem_pointer = 0xC0001234u;
  bios.list_pointer = 0x12345678u;
  bios.vendor_pointer = 0xFFFFFFFFu;
  bios.product_pointer = 0;
  bios.revision_pointer = 0xB0000010u;
  pc.install(bios);
  vbe_open();

  VbeInfoBlock copy;
  vbe_copy_controller_info(&copy);
  EXPECT_EQ(uint32_t{copy.OemStringPtr}, 0x000C1234u);
  EXPECT_EQ(uint32_t{copy.VideoModePtr}, 0x000179B8u);
  // FFFF:FFFF gives FFFF0h + FFFFh = 10FFEFh, which is past 1 MiB and is not wrapped back to low
  // memory. A null pointer stays null.
  EXPECT_EQ(uint32_t{copy.OemVendorNamePtr}, 0x0010FFEFu);
  EXPECT_EQ(uint32_t{copy.OemProductNamePtr}, 0u);
  EXPECT_EQ(uint32_t{copy.OemProductRevPtr}, 0x000B0010u);
  // The copy is the module's block as it stands.
  EXPECT_EQ(0, std::memcmp(&copy, dos_flat(vbe_context.controller_info), 512));
  // Offset 6 is the OEM string pointer, after the 4-byte signature and the 2-byte version. The
  // conversion is made in the module's block itself, not just in the copy handed out.
  EXPECT_EQ(vbetest::peek32(vbe_context.controller_info + 6), 0x000C1234u);
}

TEST(VbeOpen, ControllerPointersLeadIntoTheModulesBlock) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  VbeInfoBlock copy;
  vbe_copy_controller_info(&copy);
  // The test BIOS puts its string in the OEM data area at offset 256 and its mode list in the
  // reserved area at offset 34, so the flat pointers must come out at exactly these distances from
  // the block.
  EXPECT_EQ(uint32_t{copy.OemStringPtr}, vbe_context.controller_info + 256);
  EXPECT_STREQ(static_cast<const char*>(dos_flat(copy.OemStringPtr)), "Test OEM");
  EXPECT_EQ(uint32_t{copy.VideoModePtr}, vbe_context.controller_info + 34);
}

TEST(VbeQueries, VersionMemoryAndCapabilities) {
  // The rows sit on the edges: 01FFh is just below version 2.0, and FF00h would be negative if
  // compared as signed 16 bits. Memory is counted in units of 64 KiB, so 64 gives 64 * 65536 =
  // 4194304 bytes and FFFFh still fits in 32 bits. Only bit 0 of the capabilities decides the DAC
  // answer, so FFFFFFFEh gives 0.
  struct Row {
    uint16_t version, total_memory;
    uint32_t capabilities;
    int version2;
    uint32_t bytes;
    int dac;
  } rows[] = {
      {0x0102, 64, 0x1, 0, 4194304u, 1},
      {0x0200, 0, 0x0, 1, 0u, 0},
      {0x0300, 0xFFFF, 0xFFFFFFFEu, 1, 0xFFFF0000u, 0},
      {0x01FF, 1, 0x3, 0, 65536u, 1},
      {0xFF00, 16, 0x80000000u, 1, 1048576u, 0},
  };
  TestPc pc;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << row.version);
    TestBios bios = standard_bios();
    bios.version = row.version;
    bios.total_memory = row.total_memory;
    bios.capabilities = row.capabilities;
    pc.install(bios);
    ASSERT_EQ(vbe_open(), 1);
    size_t calls = bios_calls(pc).size();
    EXPECT_EQ(vbe_is_version2(), row.version2);
    EXPECT_EQ(vbe_total_memory(), row.bytes);
    EXPECT_EQ(vbe_dac_switchable(), row.dac);
    EXPECT_EQ(bios_calls(pc).size(), calls);  // served from memory
    // All rows share one PC, so each must close before the next BIOS is installed and opened.
    vbe_close();
  }
}

TEST(VbeModeInfo, AsksInTheSmallerBlockWithTheModeSignExtended) {
  TestPc pc;
  TestBios bios = standard_bios();
  // Adding to `modes` alone makes the BIOS describe the mode; `list` is left as it was, so a
  // search would not come across it.
  bios.modes.push_back({0xC10E, 1024, 768, 8});
  pc.install(bios);
  vbe_open();
  // The mode goes into ECX as a signed 16-bit value: C10Eh has its top bit set and becomes
  // FFFFC10Eh, while 010Eh keeps a zero upper half.
  const struct {
    uint16_t mode;
    uint32_t ecx;
    uint16_t width;
  } rows[] = {{0x010E, 0x0000010Eu, 320}, {0xC10E, 0xFFFFC10Eu, 1024}};
  for (const auto& row : rows) {
    pc.trace().clear();
    ModeInfoBlock info;
    // The filler makes any byte the copy leaves out show up in the comparison of all 256 bytes
    // below.
    std::memset(&info, 0xCC, sizeof info);
    vbe_get_mode_info(row.mode, &info);
    auto calls = bios_calls(pc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.eax, 0x4F01u);
    EXPECT_EQ(calls[0].in.ecx, row.ecx);
    EXPECT_EQ(calls[0].in.es, vbe_context.mode_block.segment);
    EXPECT_EQ(calls[0].in.edi, 0u);
    EXPECT_EQ(uint16_t{info.XResolution}, row.width);
    EXPECT_EQ(0, std::memcmp(&info, dos_flat(vbe_context.mode_info), 256));
  }
}

TEST(VbeFindMode, FirstExactMatchInListOrder) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  pc.trace().clear();
  EXPECT_EQ(vbe_find_mode(320, 240, 16), 0x113);
  std::vector<uint32_t> asked;
  for (const TraceEntry& e : bios_calls(pc)) {
    EXPECT_EQ(e.in.eax, 0x4F01u);
    asked.push_back(e.in.ecx);
  }
  // The search stops at 113h, so 114h, which matches equally well, is never asked about.
  EXPECT_EQ(asked, (std::vector<uint32_t>{0x110, 0x10E, 0x111, 0x112, 0x115, 0x113}));

  pc.trace().clear();
  EXPECT_EQ(vbe_find_mode(800, 600, 16), 0xFFFF);
  EXPECT_EQ(bios_calls(pc).size(), 7u);  // every entry before the marker
}

TEST(VbeFindMode, ListEntryIsAnsweredUnchanged) {
  TestPc pc;
  // The entry already carries bit 14, the linear frame buffer flag of a mode set. The search must
  // neither strip it before asking the BIOS nor before answering.
  pc.install(vbetest::listing({{0x4113, 320, 240, 16}}));
  vbe_open();
  EXPECT_EQ(vbe_find_mode(320, 240, 16), 0x4113);
}

TEST(VbeFindMode, ListStartingWithTheMarkerAsksNothing) {
  TestPc pc;
  TestBios bios = standard_bios();
  // 113h would match, but it stands behind the marker and must not be reached.
  bios.list = {0xFFFF, 0x113};
  pc.install(bios);
  vbe_open();
  pc.trace().clear();
  EXPECT_EQ(vbe_find_mode(320, 240, 16), 0xFFFF);
  EXPECT_TRUE(bios_calls(pc).empty());
}

TEST(VbeFindMode, ListWithoutMarkerEndsAtTheBound) {
  TestPc pc;
  LowBlock list;
  // 256 paragraphs are 4096 bytes, or 2048 entries of two bytes. The block is allocated before the
  // BIOS is installed because its segment goes into the list pointer, with offset 0.
  rm_alloc_block(256, &list);  // 2048 entries, none of them FFFFh
  ASSERT_NE(list.selector, 0);
  uint16_t* entries = static_cast<uint16_t*>(dos_flat(list.segment * 16u));
  // 110h is 15 bits deep, so no entry matches and only the bound can end the walk.
  for (int i = 0; i < 2048; ++i) entries[i] = 0x110;
  TestBios bios = standard_bios();
  bios.list_pointer = uint32_t{list.segment} << 16;
  pc.install(bios);
  vbe_open();
  pc.trace().clear();
  EXPECT_EQ(vbe_find_mode(320, 240, 16), 0xFFFF);
  EXPECT_EQ(bios_calls(pc).size(), VBE_MAX_MODE_ENTRIES);
}

TEST(VbeFindMode, ModeTheBiosRefusesToDescribeIsNotTaken) {
  TestPc pc;
  TestBios bios = vbetest::listing({{0x113, 320, 240, 16}});
  bios.list = {0x120, 0xFFFF};  // listed, but 4F01h refuses it
  pc.install(bios);
  vbe_open();
  ModeInfoBlock info;
  // The module reuses one mode block for all queries. If a refused 4F01h left this description
  // standing, the search would take 120h for a 320x240x16 mode.
  vbe_get_mode_info(0x113, &info);  // leaves a matching block behind
  EXPECT_EQ(vbe_find_mode(320, 240, 16), 0xFFFF);
  vbe_get_mode_info(0x120, &info);
  EXPECT_EQ(info.XResolution, 0);
}

TEST(VbeFindMode, ListWalkStaysInBiosMemory) {
  // No TestPc exists in this test, so the answers must come from checks on the address and the
  // index rather than from memory. FFFFh is the end marker, so a refused entry simply ends a
  // search.
  EXPECT_EQ(vbe_mode_list_entry(0, 0), 0xFFFF);
  EXPECT_EQ(vbe_mode_list_entry(0xFFFE, 0), 0xFFFF);
  EXPECT_EQ(vbe_mode_list_entry(0x100000, 0), 0xFFFF);
  EXPECT_EQ(vbe_mode_list_entry(0x10FFE0, 8), 0xFFFF);
  // Entry 8 lies 16 bytes in, and FFFF0h + 10h = 100000h, the first address past the limit
  // although the list starts below it.
  EXPECT_EQ(vbe_mode_list_entry(0xFFFF0, 8), 0xFFFF);  // would end past 1 MiB
  // The address is acceptable here; the index is one past the last, VBE_MAX_MODE_ENTRIES - 1.
  EXPECT_EQ(vbe_mode_list_entry(0x20000, VBE_MAX_MODE_ENTRIES), 0xFFFF);
}

TEST(VbeModeHasLfb, Mode13hWithoutACallAndAttributeBit7) {
  TestPc pc;
  TestBios bios = standard_bios();
  // The two modes differ only in attribute bit 7: 9Bh has 80h set and 1Bh does not.
  bios.modes.push_back({0x120, 640, 480, 8, 0x009B});
  bios.modes.push_back({0x121, 640, 480, 8, 0x001B});
  pc.install(bios);
  vbe_open();
  pc.trace().clear();
  EXPECT_EQ(vbe_mode_has_lfb(0x13), 1);
  EXPECT_TRUE(bios_calls(pc).empty());
  EXPECT_EQ(vbe_mode_has_lfb(0x120), 1);
  EXPECT_EQ(vbe_mode_has_lfb(0x121), 0);
  EXPECT_EQ(bios_calls(pc).size(), 2u);
}

TEST(VbeSetMode, ModesThreeAnd13hAreTheBiosModeSet) {
  TestPc pc;
  TestBios bios = standard_bios();
  bios.modes.push_back({0x130, 1024, 768, 32, 0x009B, 4096});
  pc.install(bios);
  vbe_open();
  // Records a pitch of 4096 and a depth of 32 first, so the loop can show that setting mode 3 or
  // 13h leaves both values alone.
  vbe_set_mode(0x130, 1, 1);
  const struct {
    uint16_t mode;
    int linear, clear;
  } rows[] = {{3, 0, 1}, {3, 1, 0}, {0x13, 1, 1}, {0x13, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " " << row.linear << row.clear);
    pc.trace().clear();
    EXPECT_EQ(vbe_set_mode(row.mode, row.linear, row.clear), 1);
    // These modes are set by an interrupt 10h the program raises directly, without a 0300h
    // request. The linear and clear arguments have no effect: even with clear 0, bit 7 of AL stays
    // clear.
    auto raised = pc.trace().of(TraceEntry::Kind::program, 0x10);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].in.ax(), row.mode);  // AH = 00h, AL = the mode
    EXPECT_TRUE(bios_calls(pc).empty());
    EXPECT_TRUE(pc.trace().of(TraceEntry::Kind::program, 0x31).empty());
    EXPECT_EQ(vbe_context.bytes_per_scan_line, 4096u);
    EXPECT_EQ(vbe_context.bits_per_pixel, 32);
  }
}

TEST(VbeSetMode, ModeWordsOfEveryFlagPair) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  // Bit 14 asks for the linear frame buffer and bit 15 keeps the display memory, so 010Eh, linear
  // and not cleared, becomes 010Eh + 4000h + 8000h = C10Eh. Linear with clearing takes two calls:
  // the plain mode, which clears, then the linear one, which keeps. The passed number is cut to
  // its low nine bits first, so FF0Eh also gives 010Eh. Any nonzero flag counts as true, as 2 and
  // -1 show.
  const struct {
    uint16_t mode;
    int linear, clear;
    std::vector<uint32_t> words;
  } rows[] = {
      {0x010E, 1, 1, {0x010E, 0xC10E}},  {0x010E, 1, 0, {0xC10E}}, {0x010E, 0, 1, {0x010E}},
      {0x010E, 0, 0, {0x810E}},          {0x410E, 1, 0, {0xC10E}}, {0xFF0E, 1, 1, {0x010E, 0xC10E}},
      {0x010E, 2, -1, {0x010E, 0xC10E}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.mode << " " << row.linear << row.clear);
    pc.trace().clear();
    vbe_set_mode(row.mode, row.linear, row.clear);
    auto calls = bios_calls(pc);
    ASSERT_EQ(calls.size(), row.words.size() + 1);
    for (size_t i = 0; i < row.words.size(); ++i) {
      EXPECT_EQ(calls[i].in.eax, 0x4F02u);
      EXPECT_EQ(calls[i].in.ebx, row.words[i]);
      EXPECT_EQ(calls[i].in.ecx, 0u);
      EXPECT_EQ(calls[i].in.es, 0);
    }
    // Then the mode's information, for the mode exactly as passed.
    EXPECT_EQ(calls.back().in.eax, 0x4F01u);
    // The flag bits are not stripped for this query, and the number is sign-extended: FF0Eh is
    // asked for as FFFFFF0Eh.
    EXPECT_EQ(calls.back().in.ecx, static_cast<uint32_t>(static_cast<int16_t>(row.mode)));
  }
}

// A linear mode set with clearing is two 4F02h calls: it succeeds only if both do.
TEST(VbeSetMode, RecordsPitchAndDepthAndAnswersTheBiosStatus) {
  // With 014Fh then 004Fh, a linear set with clearing fails through its first call, and with the
  // two swapped through its second. The last row makes only one call, so it never sees the 004Fh.
  const struct {
    std::vector<uint16_t> statuses;  // of the first calls; the last one's after them
    int linear, clear, answer;
  } rows[] = {{{0x004F}, 1, 1, 1},        {{0x004F}, 0, 1, 1},         {{0x014F}, 1, 1, 0},
              {{0x024F}, 0, 0, 0},        {{0x014F, 0x004F}, 1, 1, 0}, {{0x004F, 0x014F}, 1, 1, 0},
              {{0x014F, 0x004F}, 0, 1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.statuses.front() << ","
                                    << row.statuses.back() << " " << row.linear << row.clear);
    TestPc pc;
    TestBios bios = standard_bios();
    bios.set_mode_sequence = row.statuses;
    bios.set_mode_status = row.statuses.back();
    bios.modes.push_back({0x120, 320, 240, 16, 0x009B, 640});
    pc.install(bios);
    vbe_open();
    EXPECT_EQ(vbe_set_mode(0x120, row.linear, row.clear), row.answer);
    // Pitch and depth are recorded whatever the set answered, so a caller must go by the return
    // value and not by these fields.
    EXPECT_EQ(vbe_context.bytes_per_scan_line, 640u);
    EXPECT_EQ(vbe_context.bits_per_pixel, 16);
    vbe_close();
  }
}

TEST(VbeMapFrameBuffer, AsksForTheWholeDisplayMemory) {
  // SI:DI holds the size in bytes: 64 units of 64 KiB are 400000h, split into 0040h and 0000h. The
  // low word is zero in every row because the unit is exactly 64 KiB.
  const struct {
    uint16_t total_memory;
    uint32_t phys_base;
    uint16_t si, di;
  } rows[] = {{64, 0xE0000000u, 0x0040, 0x0000},
              {32, 0xE0000000u, 0x0020, 0x0000},
              {0xFFFF, 0xF1234000u, 0xFFFF, 0x0000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.total_memory);
    TestPc pc;
    // The host's own mapping is replaced so that the last row, which asks for almost 4 GiB, is
    // answered like the others.
    pc.answer_mappings(0x80400000u);
    TestBios bios = standard_bios();
    bios.total_memory = row.total_memory;
    bios.modes.push_back({0x120, 320, 240, 16, 0x009B, 640, 6, row.phys_base});
    pc.install(bios);
    vbe_open();
    EXPECT_EQ(vbe_map_frame_buffer(0x120), 0x80400000u);
    EXPECT_EQ(vbe_context.frame_buffer_mapping, 0x80400000u);
    auto maps = pc.host_requests(0x0800);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].in.bx(), row.phys_base >> 16);
    EXPECT_EQ(maps[0].in.cx(), row.phys_base & 0xFFFF);
    EXPECT_EQ(maps[0].in.si(), row.si);
    EXPECT_EQ(maps[0].in.di(), row.di);
  }
}

TEST(VbeMapFrameBuffer, MappingAgainReleasesTheFirstMapping) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  uint32_t first = vbe_map_frame_buffer(0x113);
  ASSERT_NE(first, 0u);
  pc.trace().clear();
  uint32_t second = vbe_map_frame_buffer(0x114);
  ASSERT_NE(second, 0u);
  // The new mode is queried first (0300h), then the old view is released (0801h), and only then
  // the new one is mapped (0800h), so two views are never held together.
  EXPECT_EQ(host_functions(pc), (std::vector<uint16_t>{0x0300, 0x0801, 0x0800}));
  auto unmaps = pc.host_requests(0x0801);
  ASSERT_EQ(unmaps.size(), 1u);
  EXPECT_EQ((uint32_t{unmaps[0].in.bx()} << 16) | unmaps[0].in.cx(), first);
  EXPECT_EQ(vbe_context.frame_buffer_mapping, second);
  auto views = pc.machine().dpmi().mappings();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].linear, second);
  // 64 units of 64 KiB are 4 MiB, the whole display memory and not just one picture.
  EXPECT_EQ(views[0].size, 4u << 20);
}

TEST(VbeMapFrameBuffer, Mode13hAndModesWithoutBaseLeaveTheMappingHeld) {
  TestPc pc;
  TestBios bios = standard_bios();
  bios.modes.push_back({0x121, 640, 480, 8, 0x001B, 640, 4, 0});
  pc.install(bios);
  vbe_open();
  uint32_t held = vbe_map_frame_buffer(0x113);
  ASSERT_NE(held, 0u);
  pc.trace().clear();
  EXPECT_EQ(vbe_map_frame_buffer(0x13), 0xA0000u);
  EXPECT_TRUE(pc.trace().entries().empty());
  EXPECT_EQ(vbe_map_frame_buffer(0x121), 0u);  // PhysBasePtr 0: nothing to map
  // The query is the only request: a base of 0 is noticed before the old mapping is released, so a
  // failed attempt costs the caller nothing already held.
  EXPECT_EQ(host_functions(pc), (std::vector<uint16_t>{0x0300}));
  EXPECT_EQ(vbe_context.frame_buffer_mapping, held);
  EXPECT_EQ(pc.machine().dpmi().mappings().size(), 1u);
}

TEST(VbeMapFrameBuffer, RefusedMappingAnswersZero) {
  TestPc pc({.refused = {0x0800}});
  pc.install(standard_bios());
  vbe_open();
  EXPECT_EQ(vbe_map_frame_buffer(0x113), 0u);
  // The zero is stored as well as returned, which is how the close below knows that there is
  // nothing to unmap.
  EXPECT_EQ(vbe_context.frame_buffer_mapping, 0u);
  pc.trace().clear();
  vbe_close();
  EXPECT_TRUE(pc.host_requests(0x0801).empty());
}

TEST(VbeControls, SingleCallsCarryTheirArguments) {
  // Signed arguments are widened to 32 bits, so -1 travels as FFFFFFFFh. The DAC width goes into
  // BH, so 8 becomes 0800h. The registers a function does not use must be zero.
  const struct Row {
    const char* name;
    void (*call)();
    uint32_t eax, ebx, ecx, edx;
  } rows[] = {
      {"display start 5, 7", [] { vbe_set_display_start(5, 7); }, 0x4F07, 0, 5, 7},
      {"display start -1, -2", [] { vbe_set_display_start(-1, -2); }, 0x4F07, 0, 0xFFFFFFFFu,
       0xFFFFFFFEu},
      {"scan line 321", [] { vbe_set_scan_line(321); }, 0x4F06, 0, 321, 0},
      {"scan line -1", [] { vbe_set_scan_line(-1); }, 0x4F06, 0, 0xFFFFFFFFu, 0},
      {"scan line max", [] { EXPECT_EQ(vbe_get_scan_line_max(), 0x2000); }, 0x4F06, 3, 0, 0},
      {"dac width 8", [] { vbe_set_dac_width(8); }, 0x4F08, 0x0800, 0, 0},
      {"dac width 6", [] { vbe_set_dac_width(6); }, 0x4F08, 0x0600, 0, 0},
      {"bank 7", [] { vbe_set_bank(7); }, 0x4F05, 0, 0, 7},
  };
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc.trace().clear();
    row.call();
    auto calls = bios_calls(pc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.eax, row.eax);
    EXPECT_EQ(calls[0].in.ebx, row.ebx);
    EXPECT_EQ(calls[0].in.ecx, row.ecx);
    EXPECT_EQ(calls[0].in.edx, row.edx);
    EXPECT_EQ(calls[0].in.esi, 0u);
    EXPECT_EQ(calls[0].in.edi, 0u);
    EXPECT_EQ(calls[0].in.es, 0);
  }
}

TEST(VbeControls, BankIsSetOnlyWhenItChanges) {
  TestPc pc;
  pc.install(standard_bios());
  vbe_open();
  EXPECT_EQ(vbe_context.current_bank, -1);
  const struct {
    int16_t bank;
    // -1 is also the value an open leaves in current_bank, so it is tried last, when bank 1 is
    // current and the step is a real change.
    bool calls;
  } steps[] = {{0, true}, {0, false}, {1, true}, {1, false}, {-1, true}, {-1, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bank);
    pc.trace().clear();
    vbe_set_bank(step.bank);
    EXPECT_EQ(bios_calls(pc).size(), step.calls ? 1u : 0u);
    EXPECT_EQ(vbe_context.current_bank, step.bank);
    // Runs between every two steps, so a repeated bank that makes no call also shows that the mode
    // set did not forget it.
    vbe_set_mode(0x113, 1, 1);  // a mode set keeps the bank
  }
}

TEST(VbeControls, ScanLineLengthInBytesFromTheDepth) {
  // The length is pixels * bits / 8, rounded toward zero: 321 * 15 = 4815 gives 601, and -3 * 15 =
  // -45 gives -5. The last row needs 32-bit arithmetic, since 32767 * 32 / 8 = 131068 does not fit
  // in 16 bits.
  const struct {
    uint8_t bits;
    int16_t pixels;
    int32_t bytes;
  } rows[] = {{15, 321, 601}, {16, 321, 642}, {32, 321, 1284},    {8, 321, 321},
              {15, -3, -5},   {16, -1, -2},   {32, 32767, 131068}};
  TestPc pc;
  TestBios bios = standard_bios();
  bios.modes.push_back({0x101, 640, 480, 8});
  bios.list = {0xFFFF};
  pc.install(bios);
  vbe_open();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << int{row.bits} << " " << row.pixels);
    uint16_t mode = row.bits == 15   ? 0x110
                    : row.bits == 16 ? 0x113
                    : row.bits == 32 ? 0x115
                                     : 0x101;
    // The mode set is what records the depth that the next call multiplies by.
    vbe_set_mode(mode, 1, 1);
    ASSERT_EQ(vbe_context.bits_per_pixel, row.bits);
    vbe_set_scan_line(row.pixels);
    EXPECT_EQ(static_cast<int32_t>(vbe_context.bytes_per_scan_line), row.bytes);
  }
}

TEST(VbeClose, GivesBackTheMappingThenTheModeBlockThenTheControllerBlock) {
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    TestPc pc;
    pc.install(standard_bios());
    vbe_open();
    uint32_t mapping = mapped ? vbe_map_frame_buffer(0x113) : 0;
    // Both blocks are copied before the close, so the checks do not depend on what it leaves in
    // the context.
    const LowBlock mode_block = vbe_context.mode_block;
    const LowBlock controller_block = vbe_context.controller_block;
    pc.trace().clear();
    vbe_close();
    std::vector<uint16_t> expected = {0x0101, 0x0101};
    // The mapping is released first; without one, the close makes just the two block releases and
    // no 0801h.
    if (mapped) expected.insert(expected.begin(), 0x0801);
    EXPECT_EQ(host_functions(pc), expected);
    if (mapped) {
      auto unmap = pc.host_requests(0x0801)[0];
      EXPECT_EQ((uint32_t{unmap.in.bx()} << 16) | unmap.in.cx(), mapping);
    }
    auto frees = pc.host_requests(0x0101);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].in.dx(), mode_block.selector);
    EXPECT_EQ(frees[1].in.dx(), controller_block.selector);
    EXPECT_EQ(vbe_context.frame_buffer_mapping, 0u);
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing());

    pc.trace().clear();
    vbe_close();  // nothing is held, nothing is asked
    EXPECT_TRUE(pc.trace().entries().empty());
  }
}

// An open that noticed no VBE BIOS or a refused block: the module follows no pointer.
TEST(VbeFailedOpen, WalksNoListAndMapsNothing) {
  struct Row {
    const char* name;
    bool vbe_bios;
    TestBios bios;
    std::vector<uint16_t> refused;
    bool refuse_second_block;
    size_t controller_calls;
  };
  // Pointers into the first 64 KiB, which the program cannot read: following one faults.
  TestBios no_signature = standard_bios();
  no_signature.signature = nullptr;
  no_signature.list_pointer = 0x00000100u;
  no_signature.oem_pointer = 0x00000200u;
  TestBios bad_status = no_signature;
  bad_status.signature = "VESA";
  bad_status.status = 0x0100;
  // The last column is the number of 4F00h calls expected: the BIOS is asked once when both blocks
  // were obtained, and not at all when either was refused.
  std::vector<Row> rows = {
      {"built-in BIOS without VBE", false, {}, {}, false, 1},
      {"no VESA signature", true, no_signature, {}, false, 1},
      {"status 0100h", true, bad_status, {}, false, 1},
      {"blocks refused", true, standard_bios(), {0x0100}, false, 0},
      {"mode block refused", true, standard_bios(), {}, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestPc::Options options;
    options.refused = row.refused;
    options.video.vbe = row.vbe_bios;
    // The options are moved because they own the front end through a unique_ptr and cannot be
    // copied.
    TestPc pc(std::move(options));
    int allocations = 0;
    pc.hook_host([&](CpuRegisters& r) {
      // The order of the conditions matters: the count advances only for a 0100h request in the
      // row that wants the refusal. The first allocation goes through to the host, so the open
      // must give that block back itself.
      if (r.ax() != 0x0100 || !row.refuse_second_block || ++allocations < 2) return false;
      r.set_ax(dpmi::kInsufficientMemory);
      r.set_bx(0);
      r.set_carry(true);
      return true;
    });
    if (row.vbe_bios) pc.install(row.bios);

    EXPECT_EQ(vbe_open(), 0);
    EXPECT_EQ(pc.trace().bios_calls(0x4F00).size(), row.controller_calls);
    pc.trace().clear();
    // From here on, every answer must come without a BIOS or host request, which the empty trace
    // below confirms. Mode 13h keeps its fixed answers, as they depend on nothing the open would
    // have learned.
    EXPECT_EQ(vbe_find_mode(320, 240, 16), 0xFFFF);
    EXPECT_EQ(vbe_mode_has_lfb(0x113), 0);
    EXPECT_EQ(vbe_mode_has_lfb(0x13), 1);
    EXPECT_EQ(vbe_map_frame_buffer(0x113), 0u);
    EXPECT_EQ(vbe_map_frame_buffer(0x13), 0xA0000u);
    EXPECT_EQ(vbe_is_version2(), 0);
    EXPECT_EQ(vbe_total_memory(), 0u);
    VbeInfoBlock copy;
    // The filler proves that the copy writes 512 zero bytes after a failed open instead of leaving
    // the caller's block untouched.
    std::memset(&copy, 0xCC, sizeof copy);
    vbe_copy_controller_info(&copy);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&copy),
                                   reinterpret_cast<uint8_t*>(&copy) + 512),
              std::vector<uint8_t>(512, 0));
    EXPECT_TRUE(pc.trace().entries().empty());
    // Closing after a failed open is allowed and must leave nothing held, including the first
    // block in the row where the second was refused.
    vbe_close();
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
  }
}

}  // namespace
