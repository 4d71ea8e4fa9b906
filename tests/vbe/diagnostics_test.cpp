// The display diagnostics over the emulated PC with a test BIOS: the report byte for byte,
// and the fill test's pixels, keys, messages and return to text mode.
#include "vbe/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "tests/vbe/test_pc.h"
#include "vbe/vbe.h"

namespace {

using pc::TraceEntry;
using vbetest::ProbeFrontEnd;
using vbetest::TestBios;
using vbetest::TestMode;
using vbetest::TestPc;

// Checks the two diagnostics against a scripted BIOS whose version, strings, mode list and
// refusals are chosen per test. The BIOS is installed before vbe_open, because the open fetches
// the controller block that vbe_print_modes later reads without requesting it again. The fill
// tests go through FillPc, which marks all card memory first, so that written bytes can be told
// from those left alone. The trace of interrupts then shows which mode sets happened, and in what
// order relative to the keys.
TEST(VbePrintModes, ReportByteForByte) {
  struct Row {
    const char* name;
    TestBios bios;
    std::string report;
  };
  TestBios small;
  small.version = 0x0102;
  small.oem_pointer = 0;
  small.modes = {{0x100, 640, 400, 8, 0x009B, 0, 4},
                 {0x10E, 320, 200, 16},
                 {0x1FF, 12345, 1024, 32},
                 {0x4113, 7, 0, 15, 0x009B, 0, 0}};
  // The second 0x100 lies behind the 0xFFFF marker and must not be printed, so six entries give
  // four mode lines.
  small.list = {0x100, 0x10E, 0x1FF, 0x4113, 0xFFFF, 0x100};
  TestBios empty;
  empty.version = 0x0300;
  empty.modes = small.modes;
  empty.list = {0xFFFF, 0x100};
  TestBios wide;
  wide.version = 0x0A14;
  // The %s must come out as it stands, which fails if the OEM string is ever used as a format.
  wide.oem = "Wide\tOEM %s";
  wide.modes = {{0x101, 1280, 1024, 8, 0x009B, 0, 4}};
  wide.list = {0x101, 0xFFFF};
  const Row rows[] = {
      {"small table", small,
       "VBE Version: 1.2\n"
       "VBE Oem    : \n"
       "ModeList: \n"
       "Mode = 0x100\tx= 640\ty= 400\tbits=8\tMM=4\n"
       "Mode = 0x10e\tx= 320\ty= 200\tbits=16\tMM=6\n"
       "Mode = 0x1ff\tx=12345\ty=1024\tbits=32\tMM=6\n"
       "Mode = 0x4113\tx=   7\ty=   0\tbits=15\tMM=0\n"},
      {"empty list", empty,
       "VBE Version: 3.0\n"
       "VBE Oem    : Test OEM\n"
       "ModeList: \n"},
      {"two-digit version", wide,
       "VBE Version: 10.20\n"
       "VBE Oem    : Wide\tOEM %s\n"
       "ModeList: \n"
       "Mode = 0x101\tx=1280\ty=1024\tbits=8\tMM=4\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestPc pc;
    pc.install(row.bios);
    vbe_open();
    vbe_print_modes();
    EXPECT_EQ(pc.output(), row.report);
    vbe_close();
  }
}

TEST(VbePrintModes, LeavesTheModuleAsItWas) {
  TestPc pc;
  pc.install(vbetest::listing({{0x113, 320, 240, 16}}));
  vbe_open();
  std::vector<uint8_t> before(512);
  std::memcpy(before.data(), dos_flat(vbe_context.controller_info), 512);
  pc.trace().clear();
  vbe_print_modes();
  EXPECT_EQ(0, std::memcmp(before.data(), dos_flat(vbe_context.controller_info), 512));
  // With the trace cleared after the open, the single entry is the 4F01h query for the one listed
  // mode; the controller information is not requested a second time.
  auto calls = pc.trace().of(TraceEntry::Kind::real_mode, 0x10);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.eax, 0x4F01u);
  EXPECT_TRUE(pc.trace().of(TraceEntry::Kind::program, 0x10).empty());
  EXPECT_EQ(pc.machine().dpmi().dos_blocks().size(), 2u);
}

TEST(VbePrintModes, ListWithoutMarkerEndsAtTheModulesBound) {
  TestPc pc;
  LowBlock list;
  // 256 paragraphs are 4096 bytes, room for the 2048 two-byte entries written below, none of them
  // the 0xFFFF marker.
  rm_alloc_block(256, &list);
  ASSERT_NE(list.selector, 0);
  uint16_t* entries = static_cast<uint16_t*>(dos_flat(list.segment * 16u));
  for (int i = 0; i < 2048; ++i) entries[i] = 0x113;
  TestBios bios;
  bios.modes = {{0x113, 320, 240, 16}};
  bios.list_pointer = uint32_t{list.segment} << 16;
  pc.install(bios);
  vbe_open();
  vbe_print_modes();
  std::string line = "Mode = 0x113\tx= 320\ty= 240\tbits=16\tMM=6\n";
  std::string expected = "VBE Version: 2.0\nVBE Oem    : Test OEM\nModeList: \n";
  for (uint32_t i = 0; i < VBE_MAX_MODE_ENTRIES; ++i) expected += line;
  EXPECT_EQ(pc.output(), expected);
}

TEST(VbePrintModes, AfterAFailedOpenReportsNoController) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "blocks refused" : "no VBE");
    TestPc::Options options;
    if (refused) options.refused = {0x0100};
    // VBE is absent in both rounds; the refused round also denies the DOS memory request, so the
    // report has to be printed without a controller block.
    options.video.vbe = false;
    TestPc pc(std::move(options));
    vbe_open();
    pc.trace().clear();
    vbe_print_modes();
    EXPECT_EQ(pc.output(), "VBE Version: 0.0\nVBE Oem    : \nModeList: \n");
    EXPECT_TRUE(pc.trace().entries().empty());
  }
}

constexpr uint32_t kPainted = 320 * 240 * 2;
// Differs from both bytes of the fill pixel 0x2710 and from zero, so painting and clearing both
// show.
constexpr uint8_t kUntouched = 0x5A;

// A test BIOS whose 320x240x16 mode lies in the card's memory, which starts out marked.
struct FillPc {
  explicit FillPc(std::vector<pc::BiosKey> keys, TestMode mode = {0x113, 320, 240, 16},
                  std::vector<uint16_t> refused = {}) {
    auto front_end = std::make_unique<ProbeFrontEnd>(std::move(keys));
    probe = front_end.get();
    TestPc::Options options;
    options.front_end = std::move(front_end);
    options.refused = std::move(refused);
    pc = std::make_unique<TestPc>(std::move(options));
    // The 15-bit mode of the same size comes first in the list, so a search that ignored the depth
    // would pick 0x110.
    pc->install(vbetest::listing({{0x110, 320, 240, 15}, mode}));
    memory = pc->machine().card().memory().data();
    size = pc->machine().card().memory().size();
    std::memset(memory, kUntouched, size);
    vbe_open();
  }
  // Index in the trace of the return to text mode 3, or -1.
  long text_mode_set() const {
    const auto& entries = pc->trace().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      // Only an interrupt the program raises itself counts here; the module's graphics mode sets
      // pass through the DPMI host and are traced as real-mode calls.
      if (entries[i].kind == TraceEntry::Kind::program && entries[i].vector == 0x10 &&
          entries[i].in.ax() == 0x0003) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }
  std::unique_ptr<TestPc> pc;
  ProbeFrontEnd* probe;
  uint8_t* memory;
  uint32_t size;
};

TEST(VbeTestMode, FillsTheFirst153600BytesAndNothingElse) {
  for (uint16_t pitch : {640, 1024}) {
    SCOPED_TRACE(pitch);
    FillPc fill({'a', 'b', 'c'}, {0x113, 320, 240, 16, 0x009B, pitch});
    EXPECT_EQ(vbe_test_mode(), 1);
    uint32_t first_other = kPainted;
    for (uint32_t i = 0; i < kPainted; i += 2) {
      uint16_t pixel;
      std::memcpy(&pixel, fill.memory + i, 2);
      if (pixel != 0x2710) {
        first_other = i;
        break;
      }
    }
    EXPECT_EQ(first_other, kPainted);
    uint32_t touched = 0;
    for (uint32_t i = kPainted; i < fill.size; ++i) touched += fill.memory[i] != kUntouched;
    EXPECT_EQ(touched, 0u);
    // The module asked for the mode with its linear frame buffer, memory cleared.
    auto sets = fill.pc->trace().bios_calls(0x4F02);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].in.bx(), 0x0113);
    // Bit 14 selects the linear frame buffer and bit 15 keeps display memory: 0xC113 is 0x0113
    // plus both, so the clearing is left to the first set.
    EXPECT_EQ(sets[1].in.bx(), 0xC113);
    EXPECT_EQ(fill.pc->output(), "");
  }
}

// Three reads end the wait, not three keys: an extended key is read twice, first as 0 and then as
// its scan code, so with one among the first keys only two are taken.
TEST(VbeTestMode, ReturnsToTextModeAfterTheThirdKeyRead) {
  const struct {
    const char* name;
    std::vector<pc::BiosKey> keys;
    size_t taken, left;
  } rows[] = {
      {"plain keys", {'a', 'b', 'c', 'd'}, 3, 1},
      {"extended key first", {pc::bios_key(0x3B, 0), 'c', 'd'}, 2, 1},
      {"extended key last", {'a', pc::bios_key(0x48, 0), 'd'}, 2, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FillPc fill(row.keys);
    vbe_test_mode();
    auto& probe = fill.probe->probe();
    EXPECT_EQ(probe.taken.size(), row.taken);
    EXPECT_EQ(probe.left(), row.left);
    long text_mode = fill.text_mode_set();
    ASSERT_GE(text_mode, 0);
    for (const auto& taken : probe.taken) {
      // A key's trace_size is the trace length when it was taken, so a value up to the index means
      // the mode set had not been logged yet.
      EXPECT_LE(static_cast<long>(taken.trace_size), text_mode);
    }
    EXPECT_EQ(fill.pc->trace().entries().back().in.ax(), 0x0003);  // the last thing done
    EXPECT_EQ(fill.pc->machine().dpmi().dos_blocks().size(), 2u);  // still open
    EXPECT_EQ(fill.pc->machine().dpmi().mappings().size(), 1u);    // the module's
  }
}

// The first two rows fail before any mode is set, so text mode is not set again; the mapping rows
// fail afterwards and have to return to it. Attributes 0x001B are 0x009B without bit 7, the linear
// frame buffer flag.
TEST(VbeTestMode, MessagesAndTheZeroMapping) {
  const struct {
    const char* name;
    TestMode mode;
    std::vector<uint16_t> refused;
    const char* output;
    bool mode_set;
  } rows[] = {
      {"no such mode", {0x113, 320, 240, 32}, {}, "Mode not found\n", false},
      {"no linear frame buffer",
       {0x113, 320, 240, 16, 0x001B},
       {},
       "Mode has no Linear Frame Buffer\n",
       false},
      {"mapping refused",
       {0x113, 320, 240, 16},
       {0x0800},
       "Linear Frame Buffer could not be mapped\n",
       true},
      {"no frame buffer base",
       {0x113, 320, 240, 16, 0x009B, 0, 6, 0},
       {},
       "Linear Frame Buffer could not be mapped\n",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FillPc fill({'a', 'b', 'c'}, row.mode, row.refused);
    EXPECT_EQ(vbe_test_mode(), 0);
    EXPECT_EQ(fill.pc->output(), row.output);
    EXPECT_TRUE(fill.probe->probe().taken.empty());
    EXPECT_EQ(fill.pc->trace().bios_calls(0x4F02).empty(), !row.mode_set);
    EXPECT_EQ(fill.text_mode_set() >= 0, row.mode_set);
    uint32_t touched = 0;
    for (uint32_t i = 0; i < fill.size; ++i) touched += fill.memory[i] != kUntouched;
    EXPECT_EQ(touched, 0u);
    // The search needs the module's controller block, so finding the mode shows that the failure
    // did not close the module.
    EXPECT_EQ(vbe_find_mode(320, 240, row.mode.bits_per_pixel), 0x113);  // still open
  }
}

}  // namespace
