// The image tool: what the DOS build refuses, each with its line; relocations that move the
// program anywhere; the payload's layout; and no crash on what is no program at all. And the
// stub's numbers, which the DOS build takes from the C++ headers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dpmi/dpmi.h"
#include "extender/boot.h"
#include "extender/host/image.h"
#include "process/exit_status.h"
#include "tests/e2e/child.h"

namespace {

const std::string kDosBuild = LIGHTNING_DOS_BUILD;

std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Skips a test that reads what the DOS build linked when there is none.
#define NEEDS_DOS_BUILD()                      \
  if (std::string_view(DOS_BUILD_NEEDS) != "") \
  GTEST_SKIP() << "the DOS build needs " DOS_BUILD_NEEDS

TEST(DosImageTest, WhatCannotWorkOnDosIsRefusedWithItsReason) {
  NEEDS_DOS_BUILD();
  struct Case {
    const char* program;
    const char* reason;
  };
  const Case cases[] = {
      {"refused_constructor", "static constructors (.init_array): the DOS runtime runs none"},
      {"refused_division",
       "__udivdi3 is a 64-bit division helper, which the DOS build does not have"},
      {"refused_undefined", "undefined symbol nowhere"},
      {"refused_pic",
       "(R_386_GOTPC) at 0000001b in .text: position-independent code: build it "
       "with -fno-pic"},
      {"lightning-at-1m", "it is linked at 00100000, not at 0 where the stub expects it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string elf = kDosBuild + "/tests/extender/" + c.program + ".elf";
    e2e::Child tool(DOS_IMAGE, {}, kDosBuild, {elf, kDosBuild + "/tests/extender/refused.dxp"});
    EXPECT_EQ(tool.exit_status(), 1);
    EXPECT_EQ(tool.errors().rfind("dos-image: " + elf + " cannot run on DOS: ", 0), 0u)
        << tool.errors();
    EXPECT_NE(tool.errors().find(c.reason), std::string::npos) << tool.errors();
    EXPECT_FALSE(std::ifstream(kDosBuild + "/tests/extender/refused.dxp").good());
  }
}

TEST(DosImageTest, TheRelocationsMoveTheProgramAnywhere) {
  NEEDS_DOS_BUILD();
  dos_image::Image at_0, at_1m;
  std::string error;
  ASSERT_TRUE(dos_image::read_elf(bytes_of(kDosBuild + "/extender/lightning.elf"), at_0, error))
      << error;
  ASSERT_TRUE(dos_image::read_elf(bytes_of(kDosBuild + "/tests/extender/lightning-at-1m.elf"),
                                  at_1m, error))
      << error;
  EXPECT_EQ(at_0.base, 0u);
  EXPECT_EQ(at_1m.base, 0x100000u);
  EXPECT_EQ(at_0.entry, at_1m.entry);
  EXPECT_EQ(at_0.memory_size, at_1m.memory_size);
  EXPECT_GT(at_0.relocations.size(), 100u);
  EXPECT_EQ(at_0.relocations, at_1m.relocations);
  ASSERT_EQ(at_0.bytes.size(), at_1m.bytes.size());
  EXPECT_TRUE(dos_image::loaded_at(at_0, 0x100000) == at_1m.bytes);  // linked there, byte for byte
  EXPECT_TRUE(dos_image::loaded_at(at_1m, 0) == at_0.bytes);
}

TEST(DosImageTest, ThePayloadsLayout) {
  dos_image::Image image;
  image.bytes = {0x90, 0x90, 0xC3, 0};
  image.memory_size = 0x2000;
  image.entry = 2;
  image.relocations = {0, 4, 70004, 70008};
  const std::vector<uint8_t> payload = dos_image::payload(image);
  const std::vector<uint8_t> header = {'D', 'X', 'P', '1', 4, 0, 0, 0, 0, 0x20,
                                       0,   0,   2,   0,   0, 0, 4, 0, 0, 0};
  ASSERT_EQ(payload.size(), 32u + 4 + 6 + 2 + 6 + 2);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), payload.begin()));
  const std::vector<uint8_t> steps = {
      0, 0, 0,    0,    0,    0,     // offset 0: a step of 0 would be no step, so whole
      4, 0,                          // 4
      0, 0, 0x74, 0x11, 0x01, 0x00,  // 70004: more than a 16-bit step, so whole
      4, 0};                         // 70008
  EXPECT_TRUE(std::equal(steps.begin(), steps.end(), payload.begin() + 36));
}

TEST(DosImageTest, WhatIsNoProgramIsRefusedWithoutReadingPastIt) {
  std::vector<uint8_t> program;
  if (std::ifstream(kDosBuild + "/extender/lightning.elf").good()) {
    program = bytes_of(kDosBuild + "/extender/lightning.elf");
  }
  std::vector<std::vector<uint8_t>> inputs = {
      {}, {0x7F, 'E', 'L', 'F'}, std::vector<uint8_t>(64, 0xFF)};
  for (size_t cut : {52u, 200u, 4096u, 20000u}) {
    if (cut < program.size()) inputs.emplace_back(program.begin(), program.begin() + cut);
  }
  if (program.size() > 60) {  // section headers said to lie far past the end
    std::vector<uint8_t> wild = program;
    wild[32] = wild[33] = wild[34] = 0xF0;
    inputs.push_back(wild);
  }
  for (const std::vector<uint8_t>& input : inputs) {
    dos_image::Image image;
    std::string error;
    EXPECT_FALSE(dos_image::read_elf(input, image, error)) << input.size();
    EXPECT_FALSE(error.empty());
  }
}

// interface.inc holds the numbers the stub was assembled with: each one must be what the
// headers say natively, so a field moved in extender/boot.h has moved in the stub too.
TEST(StubInterfaceTest, TheStubIsAssembledWithTheHeadersNumbers) {
  NEEDS_DOS_BUILD();
  std::map<std::string, long> stub;
  std::ifstream lines(kDosBuild + "/extender/stub/interface.inc");
  ASSERT_TRUE(lines.good());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, equ;
    long value;
    if (words >> name >> equ >> value && equ == "equ") stub[name] = value;
  }
  const std::pair<const char*, size_t> header[] = {
      {"boot.real_mode_call.offset", offsetof(ExtenderBoot, real_mode_call.offset)},
      {"boot.real_mode_call.selector", offsetof(ExtenderBoot, real_mode_call.selector)},
      {"boot.leave.offset", offsetof(ExtenderBoot, leave.offset)},
      {"boot.leave.selector", offsetof(ExtenderBoot, leave.selector)},
      {"boot.stub_segment", offsetof(ExtenderBoot, stub_segment)},
      {"boot.wait_offset", offsetof(ExtenderBoot, wait_offset)},
      {"boot.load_address", offsetof(ExtenderBoot, load_address)},
      {"boot.heap_start", offsetof(ExtenderBoot, heap_start)},
      {"boot.heap_end", offsetof(ExtenderBoot, heap_end)},
      {"boot.transfer_segment", offsetof(ExtenderBoot, transfer_segment)},
      {"boot.transfer_size", offsetof(ExtenderBoot, transfer_size)},
      {"boot.gdt", offsetof(ExtenderBoot, gdt)},
      {"boot.psp_segment", offsetof(ExtenderBoot, psp_segment)},
      {"boot.dos_blocks", offsetof(ExtenderBoot, dos_blocks)},
      {"boot_size", sizeof(ExtenderBoot)},
      {"call_structure.eax", offsetof(dpmi::RealModeCall, eax)},
      {"call_structure.ss", offsetof(dpmi::RealModeCall, ss)},
      {"call_structure_size", sizeof(dpmi::RealModeCall)},
      {"payload_header.relocations", offsetof(ExtenderPayloadHeader, relocations)},
      {"payload_header_size", sizeof(ExtenderPayloadHeader)},
      {"SEL_STUB_DATA", kStubDataSelector},
      {"SEL_FIRST_BLOCK", kFirstBlockSelector},
      {"CALL_PROCEDURE", kCallProcedure},
      {"STATUS_REFUSED", process::exit_status::kBadSetting},
      {"STATUS_STOPPED", process::exit_status::kPcStopped},
  };
  for (const auto& [name, value] : header) {
    ASSERT_TRUE(stub.contains(name)) << name;
    EXPECT_EQ(stub[name], static_cast<long>(value)) << name;
  }
}

}  // namespace
