// The demo's run over a test BIOS, as the display module's caller: the order in which it
// gives everything back, and the clear of the visible frame it does itself.
#include "demo/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/frame.h"
#include "tests/vbe/test_pc.h"
#include "vbe/vbe.h"

namespace {

using pc::TraceEntry;
using vbetest::InTempDirectory;
using vbetest::ProbeFrontEnd;
using vbetest::TestPc;

TestPc::Options key_waiting() {
  TestPc::Options options;
  options.front_end = std::make_unique<ProbeFrontEnd>(std::vector<pc::BiosKey>{'x'});
  return options;
}

// One line for each entry of the trace, naming the frames by their role.
std::string describe(const TraceEntry& e, uint32_t work, uint32_t screen) {
  char text[64];
  switch (e.kind) {
    case TraceEntry::Kind::allocate:
      std::snprintf(text, sizeof text, "allocate %u", e.in.eax);
      break;
    case TraceEntry::Kind::release:
      return e.in.eax == work     ? "release WorkFrame"
             : e.in.eax == screen ? "release ScreenFrame"
                                  : "release another block";
    default:
      std::snprintf(text, sizeof text, "%s %02Xh AX=%04Xh",
                    e.kind == TraceEntry::Kind::program ? "int" : "real-mode int", e.vector,
                    e.in.ax());
  }
  return text;
}

// Text mode 3, then the mapping and the two blocks back (the module's close), then the
// WorkFrame, then the ScreenFrame, and nothing after.
TEST(DemoRun, GivesBackTextModeThenTheModuleThenTheWorkFrameThenTheScreenFrame) {
  InTempDirectory directory;
  TestPc pc(key_waiting());
  pc.install(vbetest::listing({{0x113, 320, 240, 16}}));
  ASSERT_EQ(demo_main(), 0);

  uint32_t work = 0, screen = 0;
  for (const TraceEntry& e : pc.trace().entries()) {
    if (e.kind != TraceEntry::Kind::allocate) continue;
    if (e.in.eax == sizeof(WorkFrame)) work = e.out.eax;
    if (e.in.eax == sizeof(ScreenFrame)) screen = e.out.eax;
  }
  ASSERT_NE(work, 0u);
  ASSERT_NE(screen, 0u);
  std::vector<std::string> trace;
  for (const TraceEntry& e : pc.trace().entries()) trace.push_back(describe(e, work, screen));
  const std::vector<std::string> teardown = {
      "int 10h AX=0003h", "int 31h AX=0801h",  "int 31h AX=0101h",
      "int 31h AX=0101h", "release WorkFrame", "release ScreenFrame",
  };
  ASSERT_GE(trace.size(), teardown.size());
  EXPECT_EQ(std::vector<std::string>(trace.end() - teardown.size(), trace.end()), teardown);
  // The blocks go back mode block first, as the module's close gives them.
  const auto frees = pc.host_requests(0x0101);
  const auto allocations = pc.host_requests(0x0100);
  ASSERT_EQ(frees.size(), 2u);
  ASSERT_EQ(allocations.size(), 2u);
  EXPECT_EQ(frees[0].in.dx(), allocations[1].out.dx());
  EXPECT_EQ(frees[1].in.dx(), allocations[0].out.dx());
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

// The test BIOS leaves display memory as it was on every mode set, clear asked for or not:
// the black screen before the first frame is the run's own clear of the visible frame.
TEST(DemoRun, ClearsTheVisibleFrameAfterMappingItself) {
  InTempDirectory directory;
  TestPc pc(key_waiting());
  pc.install(vbetest::listing({{0x113, 320, 240, 16}}));
  uint8_t* memory = pc.machine().card().memory().data();
  const uint32_t size = pc.machine().card().memory().size();
  std::memset(memory, 0x5A, size);
  ASSERT_EQ(demo_main(), 0);
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + kScreenFrameBytes),
            std::vector<uint8_t>(kScreenFrameBytes, 0));
  EXPECT_EQ(std::vector<uint8_t>(memory + kScreenFrameBytes, memory + size),
            std::vector<uint8_t>(size - kScreenFrameBytes, 0x5A));
}

}  // namespace
