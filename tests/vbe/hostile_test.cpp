// A video BIOS at its worst, and what the display module, the two diagnostics and the
// demo's run make of it: far pointers that lead out of BIOS memory, strings and lists
// without their end, display memory too small for the frame, a story that changes between
// calls, refused mode sets and a frame buffer at an odd address. None of them may fault,
// write past the mapping or leave anything held; each failure is said on the text screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "demo/frame.h"
#include "demo/run.h"
#include "dos/dos.h"
#include "tests/vbe/test_pc.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

namespace {

using vbetest::InTempDirectory;
using vbetest::ProbeFrontEnd;
using vbetest::TestBios;
using vbetest::TestMode;
using vbetest::TestPc;

constexpr uint8_t kUntouched = 0x5A;
constexpr uint32_t kFrameBytes = kScreenFrameBytes;
constexpr const char* kHeader = "VBE Version: 2.0\nVBE Oem    : ";

// What the program had written to standard output and error when it set text mode 3 (the
// first time), and how often it did.
struct AtTextMode {
  std::string output, errors;
  int sets = 0;
};

void watch_text_mode(TestPc& pc, AtTextMode& seen) {
  const pc::InterruptHandler raised = pc.machine().protected_handler(0x10);
  pc.machine().set_protected_handler(0x10, [&pc, &seen, raised](pc::CpuRegisters& r) {
    const bool text_mode = r.ax() == 0x0003;
    if (raised) raised(r);
    if (text_mode && seen.sets++ == 0) {
      seen.output = pc.written();
      seen.errors = pc.errors();
    }
  });
}

// A PC with the test BIOS, standard output on a console, keys waiting from the start and
// the card's memory marked, so that every byte the program writes there shows.
struct HostilePc {
  explicit HostilePc(const TestBios& bios, std::vector<uint16_t> refused = {},
                     std::vector<pc::BiosKey> keys = {'a', 'b', 'c'}) {
    auto front_end = std::make_unique<ProbeFrontEnd>(std::move(keys));
    probe = front_end.get();
    TestPc::Options options;
    options.front_end = std::move(front_end);
    options.refused = std::move(refused);
    options.console = true;
    pc = std::make_unique<TestPc>(std::move(options));
    pc->install(bios);
    memory = pc->machine().card().memory().data();
    std::memset(memory, kUntouched, pc->machine().card().memory().size());
    watch_text_mode(*pc, at_text_mode);
  }
  // Card memory bytes outside [begin, end) that are no longer as marked.
  size_t touched_outside(uint32_t begin, uint32_t end) const {
    size_t touched = 0;
    const uint32_t size = pc->machine().card().memory().size();
    for (uint32_t i = 0; i < size; ++i) {
      if ((i < begin || i >= end) && memory[i] != kUntouched) ++touched;
    }
    return touched;
  }
  bool holds_nothing() { return pc->machine().dpmi().holds_nothing(); }

  std::unique_ptr<TestPc> pc;
  ProbeFrontEnd* probe;
  uint8_t* memory;
  AtTextMode at_text_mode;
};

TestBios one_mode(TestMode mode = {0x113, 320, 240, 16}) { return vbetest::listing({mode}); }

// ---- far pointers -----------------------------------------------------------------------

// Writes `bytes` into the ROM area at `linear`, as a BIOS's own data there.
void put_in_rom(TestPc& pc, uint32_t linear, const std::vector<uint8_t>& bytes) {
  std::memcpy(pc.machine().memory().rom_for_writing() + (linear - 0xC0000), bytes.data(),
              bytes.size());
}

// Stands for a pointer to a 400-character string in a block of conventional memory.
constexpr uint32_t kLongString = 1;

TEST(HostilePointers, ListsAndStringsAreReadOnlyInBiosMemory) {
  const std::string mode_line = "Mode = 0x113\tx= 320\ty= 240\tbits=16\tMM=6\n";
  struct Row {
    const char* name;
    std::optional<uint32_t> list, oem;  // far pointers; none: into the block, as given
    std::string oem_shown;
    size_t modes_shown;
  };
  const Row rows[] = {
      {"list among the interrupt vectors", 0x00000100u, {}, "Test OEM", 0},
      {"list just below BIOS memory", 0x0000FFFEu, {}, "Test OEM", 0},
      {"list above 1 MiB", 0xFFFF0010u, {}, "Test OEM", 0},
      {"list at the last far address", 0xFFFFFFF0u, {}, "Test OEM", 0},
      {"list running to 1 MiB without its marker", 0xF000FFFCu, {}, "Test OEM", 2},
      {"list entry across 1 MiB", 0xF000FFFFu, {}, "Test OEM", 0},
      {"string among the interrupt vectors", {}, 0x00000200u, "", 1},
      {"string above 1 MiB", {}, 0xFFFF0100u, "", 1},
      {"string running to 1 MiB without its NUL",
       {},
       0xF000FF80u,
       std::string(124, 'O') + "\x13\x01\x13\x01",
       1},
      {"string longer than any OEM string", {}, kLongString, std::string(256, 'L'), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestPc pc;
    put_in_rom(pc, 0xFFFFC, {0x13, 0x01, 0x13, 0x01});  // two entries, then the end of 1 MiB
    put_in_rom(pc, 0xFFF80, std::vector<uint8_t>(124, 'O'));
    LowBlock text;
    rm_alloc_block(32, &text);
    ASSERT_NE(text.selector, 0);
    char* long_string = static_cast<char*>(dos_flat(text.segment * 16u));
    std::memset(long_string, 'L', 400);
    long_string[400] = 0;
    TestBios bios = one_mode();
    bios.list_pointer = row.list;
    bios.oem_pointer = row.oem == kLongString ? uint32_t{text.segment} << 16 : row.oem;
    pc.install(bios);
    ASSERT_EQ(vbe_open(), 1);

    vbe_print_modes();
    std::string expected = kHeader + row.oem_shown + "\nModeList: \n";
    for (size_t i = 0; i < row.modes_shown; ++i) expected += mode_line;
    EXPECT_EQ(pc.output(), expected);
    EXPECT_EQ(vbe_find_mode(320, 240, 16), row.modes_shown ? 0x113 : 0xFFFF);
    vbe_close();
  }
}

TEST(HostilePointers, TheBoundsOfBiosMemory) {
  const struct {
    uint32_t linear, length;
    int inside;
  } rows[] = {
      {0x10000, 1, 1},
      {0xFFFF, 1, 0},
      {0xFFFF, 2, 0},
      {0xFFFFF, 1, 1},
      {0xFFFFF, 2, 0},
      {0x100000, 0, 1},
      {0x100000, 1, 0},
      {0x10000, 0xF0000, 1},
      {0x10000, 0xF0001, 0},
      {0xFFFFFFFFu, 2, 0},
      {0x20000, 0xFFFFFFFFu, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(vbe_bios_memory(row.linear, row.length), row.inside)
        << std::hex << row.linear << " + " << row.length;
  }
  char text[4] = {'x', 'x', 'x', 'x'};
  vbe_copy_bios_string(0x100, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// ---- what the frame needs of display memory ----------------------------------------------

struct Outcome {
  int answer;
  std::string output;
};

// vbetest's fill over the BIOS, and what it wrote where.
struct FillRow {
  const char* name;
  TestBios bios;
  bool fills;           // the fill ran
  const char* message;  // otherwise, after text mode 3
};

// The demo's run over the BIOS with a key waiting from the start: the visible frame is
// cleared, nothing else is written.
struct DemoRow {
  const char* name;
  TestBios bios;
  const char* error;  // empty: the run goes through
};

TestBios with_memory(uint16_t total_memory, TestMode mode = {0x113, 320, 240, 16}) {
  TestBios bios = one_mode(mode);
  bios.total_memory = total_memory;
  return bios;
}

// From the second description on (the module's mapping), the mode claims one byte.
TestBios changing_story(uint16_t total_memory) {
  TestBios bios = with_memory(total_memory);
  bios.change_after = 2;  // the search and the frame buffer test see 320x240x16
  bios.later = {{0x113, 1, 1, 8, 0x009B, 1}};
  return bios;
}

void expect_fill(const FillRow& row) {
  SCOPED_TRACE(row.name);
  HostilePc pc(row.bios);
  ASSERT_EQ(vbe_open(), 1);
  EXPECT_EQ(vbe_test_mode(), row.fills ? 1 : 0);
  const uint32_t base = row.bios.modes[0].phys_base - 0xE0000000u;
  if (row.fills) {
    EXPECT_EQ(pc.pc->output(), "");
    EXPECT_EQ(pc.probe->probe().taken.size(), 3u);
    uint16_t first, last;
    std::memcpy(&first, pc.memory + base, 2);
    std::memcpy(&last, pc.memory + base + kFrameBytes - 2, 2);
    EXPECT_EQ(first, 0x2710);
    EXPECT_EQ(last, 0x2710);
    EXPECT_EQ(pc.touched_outside(base, base + kFrameBytes), 0u);
  } else {
    EXPECT_EQ(pc.at_text_mode.output, "") << "said before text mode was back";
    EXPECT_EQ(pc.pc->output(), std::string(row.message) + "\n");
    EXPECT_TRUE(pc.probe->probe().taken.empty());
    EXPECT_EQ(pc.touched_outside(0, 0), 0u);
  }
  EXPECT_EQ(pc.at_text_mode.sets, 1);
  EXPECT_TRUE(pc.pc->machine().card().console());
  vbe_close();
  EXPECT_TRUE(pc.holds_nothing());
}

void expect_demo(const DemoRow& row) {
  SCOPED_TRACE(row.name);
  InTempDirectory directory;
  HostilePc pc(row.bios, {}, {'x'});
  const int status = demo_main();
  const uint32_t base = row.bios.modes[0].phys_base - 0xE0000000u;
  if (*row.error == 0) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pc.pc->errors(), "");
    EXPECT_EQ(pc.touched_outside(base, base + kFrameBytes), 0u);
    EXPECT_EQ(std::vector<uint8_t>(pc.memory + base, pc.memory + base + kFrameBytes),
              std::vector<uint8_t>(kFrameBytes, 0));
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(pc.at_text_mode.errors, "") << "said before text mode was back";
    EXPECT_EQ(pc.pc->errors(), std::string(row.error) + "\n");
    EXPECT_EQ(pc.touched_outside(0, 0), 0u);
  }
  EXPECT_EQ(pc.at_text_mode.sets, 1);
  EXPECT_EQ(pc.probe->probe().left(), 1u);
  EXPECT_TRUE(pc.holds_nothing());
  EXPECT_EQ(pc.pc->machine().memory().heap_blocks(), 0u);
}

TEST(HostileSizes, NothingIsWrittenPastTheMapping) {
  const char* unmapped = "Linear Frame Buffer could not be mapped";
  const FillRow fills[] = {
      {"64 KiB of display memory", with_memory(1), false, unmapped},
      {"128 KiB", with_memory(2), false, unmapped},
      {"no display memory", with_memory(0), false, unmapped},
      {"a pitch of 2 in 64 KiB", with_memory(1, {0x113, 320, 240, 16, 0x009B, 2}), false, unmapped},
      {"192 KiB with rows of 1024 bytes", with_memory(3, {0x113, 320, 240, 16, 0x009B, 1024}),
       false, unmapped},
      {"a story that changes in 64 KiB", changing_story(1), false, unmapped},
      {"192 KiB", with_memory(3), true, ""},
  };
  for (const FillRow& row : fills) expect_fill(row);

  const char* not_mapped = "Frame buffer not mapped";
  const DemoRow runs[] = {
      {"64 KiB of display memory", with_memory(1), not_mapped},
      {"128 KiB", with_memory(2), not_mapped},
      {"a pitch of 2 in 64 KiB", with_memory(1, {0x113, 320, 240, 16, 0x009B, 2}), not_mapped},
      {"a story that changes in 64 KiB", changing_story(1), not_mapped},
      {"192 KiB", with_memory(3), ""},
  };
  for (const DemoRow& row : runs) expect_demo(row);
}

TEST(HostileSizes, TheMappingAnswersZeroForAFrameLargerThanDisplayMemory) {
  const struct {
    uint16_t total_memory;
    TestMode mode;
    bool mapped;
  } rows[] = {
      {3, {0x113, 320, 240, 16}, true},
      {2, {0x113, 320, 240, 16}, false},
      {1, {0x113, 256, 256, 8}, true},  // exactly 64 KiB
      {1, {0x113, 256, 256, 8, 0x009B, 257}, false},
      {1, {0x113, 257, 256, 8, 0x009B, 1}, false},  // rows no shorter than their pixels
      {1, {0x113, 181, 181, 15}, true},
      {0xFFFF, {0x113, 0xFFFF, 0xFFFF, 32}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.total_memory << " " << row.mode.width);
    TestPc pc;
    pc.install(with_memory(row.total_memory, row.mode));
    vbe_open();
    EXPECT_EQ(vbe_map_frame_buffer(0x113) != 0, row.mapped);
    EXPECT_EQ(pc.host_requests(0x0800).size(), row.mapped ? 1u : 0u);
    vbe_close();
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
  }
}

// ---- refused mode sets and an odd frame buffer -------------------------------------------

TestBios refusing(uint16_t status) {
  TestBios bios = one_mode();
  bios.set_mode_status = status;
  return bios;
}

TEST(HostileModeSets, ARefusedModeSetEndsInTextModeWithTheReason) {
  for (uint16_t status : {0x014F, 0x024F, 0x034F, 0x0000}) {
    SCOPED_TRACE(testing::Message() << std::hex << status);
    expect_fill({"fill", refusing(status), false, "Mode could not be set"});
    expect_demo({"run", refusing(status), "Mode could not be set"});
  }
}

// The frame buffer at an odd address: the program stores its pixels byte by byte.
TEST(HostileModeSets, AFrameBufferAtAnOddAddressIsWrittenWhereItIs) {
  TestBios bios = with_memory(32, {0x113, 320, 240, 16, 0x009B, 640, 6, 0xE0000001u});
  expect_fill({"fill", bios, true, ""});
  expect_demo({"run", bios, ""});
}

// A run that cannot allocate its frames says so on the text screen, after the mode set.
TEST(HostileModeSets, FramesThatCannotBeAllocatedAreSaidOnTheTextScreen) {
  for (uint64_t heap : {uint64_t{4096}, uint64_t{sizeof(WorkFrame) + 4096}}) {
    SCOPED_TRACE(heap);
    InTempDirectory directory;
    HostilePc pc(one_mode(), {}, {'x'});
    pc.pc->machine().memory().limit_heap(heap);
    EXPECT_EQ(demo_main(), 1);
    EXPECT_EQ(pc.at_text_mode.errors, "");
    EXPECT_EQ(pc.pc->errors(), "Not enough memory for the frames\n");
    EXPECT_TRUE(pc.holds_nothing());
    EXPECT_EQ(pc.pc->machine().memory().heap_blocks(), 0u);
  }
}

}  // namespace
