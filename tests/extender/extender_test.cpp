// The image tool: what the DOS build refuses, each with its line; relocations that move the
// program anywhere; the payload's layout; small programs made here at the edges of the
// format; and no crash on what is no program at all. And the stub's numbers, which the DOS
// build takes from the C++ headers.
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

// A file that cannot be opened gives an empty vector, not an error, so a caller notices only when
// read_elf() refuses the empty input.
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
  // The refused_pic row pins the offset 0000001b, so a compiler that lays that function out
  // differently changes the expected text. The last row is a readable program: read_elf() accepts
  // the same file in the next test, so its refusal does not come from reading it.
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
    // Every row names the same output, so a file left behind by one would also fail the rows after
    // it.
    EXPECT_FALSE(std::ifstream(kDosBuild + "/tests/extender/refused.dxp").good());
  }
}

TEST(DosImageTest, TheRelocationsMoveTheProgramAnywhere) {
  NEEDS_DOS_BUILD();
  dos_image::Image at_0, at_1m;
  std::string error;
  ASSERT_TRUE(dos_image::read_elf(bytes_of(kDosBuild + "/apps/lightning.elf"), at_0, error))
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
  // The fields are 32 bits, lowest byte first: the memory size 0x2000 is stored as 0, 0x20, 0, 0
  // and the entry 2 as 2, 0, 0, 0.
  const std::vector<uint8_t> header = {'D', 'X', 'P', '1', 4, 0, 0, 0, 0, 0x20,
                                       0,   0,   2,   0,   0, 0, 4, 0, 0, 0};
  ASSERT_EQ(payload.size(), 32u + 4 + 6 + 2 + 6 + 2);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), payload.begin()));
  // A short step is the 16-bit distance from the offset before; a whole one is a 16-bit 0 and then
  // the 32-bit offset itself. So 70004 is stored as 0x11174, not as the distance 70000, and 70008
  // is a step of 4 again.
  const std::vector<uint8_t> steps = {
      0, 0, 0,    0,    0,    0,     // offset 0: a step of 0 would be no step, so whole
      4, 0,                          // 4
      0, 0, 0x74, 0x11, 0x01, 0x00,  // 70004: more than a 16-bit step, so whole
      4, 0};                         // 70008
  EXPECT_TRUE(std::equal(steps.begin(), steps.end(), payload.begin() + 36));
}

// A small linked i386 executable made here, field by field: the ELF header, each section's
// contents one after the other, the section names' table, and the section header table
// last, so that its final field ends where the file does.
struct ElfSection {
  std::string name;
  uint32_t type = 1;     // SHT_PROGBITS
  uint32_t flags = 0x6;  // SHF_ALLOC | SHF_EXECINSTR
  uint32_t address = 0;  // where it is linked
  std::vector<uint8_t> bytes;
  uint32_t link = 0, info = 0;
};
constexpr uint32_t kSymtab = 2, kStrtab = 3, kNobits = 8, kRel = 9;

void put(std::vector<uint8_t>& out, size_t at, uint32_t v, int size = 4) {
  if (out.size() < at + size) out.resize(at + size);
  for (int i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Section 0 is the null section; `names_index` overrides the header's index of the
// section names' table (which comes last).
std::vector<uint8_t> elf_of(const std::vector<ElfSection>& sections, uint32_t entry,
                            int names_index = -1) {
  std::vector<ElfSection> all = {ElfSection{"", 0, 0, 0, {}}};
  all.insert(all.end(), sections.begin(), sections.end());
  ElfSection names{".shstrtab", kStrtab, 0, 0, {}};
  std::vector<uint32_t> name_at;
  names.bytes.push_back(0);
  for (ElfSection& s : all) {
    name_at.push_back(static_cast<uint32_t>(names.bytes.size()));
    names.bytes.insert(names.bytes.end(), s.name.begin(), s.name.end());
    names.bytes.push_back(0);
  }
  name_at.push_back(static_cast<uint32_t>(names.bytes.size()));
  names.bytes.insert(names.bytes.end(), names.name.begin(), names.name.end());
  names.bytes.push_back(0);
  all.push_back(names);

  std::vector<uint8_t> out = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  put(out, 16, 2, 2);  // an executable
  put(out, 18, 3, 2);  // for the i386
  put(out, 20, 1);
  put(out, 24, entry);
  put(out, 40, 52, 2);
  put(out, 46, 40, 2);
  put(out, 48, static_cast<uint32_t>(all.size()), 2);
  put(out, 50, static_cast<uint32_t>(names_index >= 0 ? names_index : all.size() - 1), 2);
  std::vector<uint32_t> offsets;
  for (const ElfSection& s : all) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    if (s.type != kNobits) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  const size_t table = out.size();
  put(out, 32, static_cast<uint32_t>(table));
  for (size_t i = 0; i < all.size(); ++i) {
    const ElfSection& s = all[i];
    const size_t at = table + i * 40;
    put(out, at, name_at[i]);
    put(out, at + 4, s.type);
    put(out, at + 8, s.flags);
    put(out, at + 12, s.address);
    put(out, at + 16, offsets[i]);
    put(out, at + 20, static_cast<uint32_t>(s.bytes.size()));
    put(out, at + 24, s.link);
    put(out, at + 28, s.info);
    put(out, at + 32, 4);
    put(out, at + 36, s.type == kSymtab ? 16 : s.type == kRel ? 8 : 0);
  }
  return out;
}

// Symbols: the table's entries after the null one, each a name in the strings that follow,
// defined in section 1 or (0) undefined.
std::vector<ElfSection> symbols_of(const std::vector<std::pair<std::string, uint16_t>>& symbols,
                                   uint32_t strings_index) {
  ElfSection table{".symtab", kSymtab, 0, 0, {}}, strings{".strtab", kStrtab, 0, 0, {}};
  table.link = strings_index;
  table.bytes.resize(16);
  strings.bytes.push_back(0);
  for (const auto& [name, section] : symbols) {
    const size_t at = table.bytes.size();
    put(table.bytes, at, static_cast<uint32_t>(strings.bytes.size()));
    put(table.bytes, at + 12, 0x10, 1);  // global
    put(table.bytes, at + 14, section, 2);
    strings.bytes.insert(strings.bytes.end(), name.begin(), name.end());
    strings.bytes.push_back(0);
  }
  return {table, strings};
}

// Relocations of section 1's words at `places`, each an R_386_32 against symbol 1.
ElfSection relocations_at(const std::vector<uint32_t>& places) {
  ElfSection r{".rel.text", kRel, 0, 0, {}};
  r.info = 1;
  for (uint32_t place : places) {
    const size_t at = r.bytes.size();
    put(r.bytes, at, place);
    put(r.bytes, at + 4, 1 << 8 | 1);
  }
  return r;
}

// Programs at the edges of what the format allows: each either read as the one it is, or
// refused with its reason, and never read past its end (the input is exactly its size).
TEST(DosImageTest, ProgramsAtTheEdgesAreReadWhole) {
  const ElfSection code{".text", 1, 0x6, 0, std::vector<uint8_t>(64, 0x90)};
  const ElfSection zeroed{".bss", kNobits, 0x3, 64, std::vector<uint8_t>(100)};
  const auto with_symbols = [&](std::vector<std::pair<std::string, uint16_t>> symbols) {
    std::vector<ElfSection> sections = {code};
    for (const ElfSection& s : symbols_of(symbols, 3)) sections.push_back(s);
    return elf_of(sections, 0);
  };
  std::vector<uint8_t> cut = elf_of({code, zeroed}, 4);
  cut.pop_back();
  const std::vector<ElfSection> symbols = symbols_of({{"start", 1}}, 3);
  std::vector<std::pair<std::string, uint16_t>> undefined = {{"start", 1}};
  for (int i = 0; i < 25; ++i) undefined.emplace_back("missing" + std::to_string(i), 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> elf;
    const char* refusal;  // null: read, with `relocations`
    std::vector<uint32_t> relocations = {};
  } cases[] = {
      {"the section headers end at the file's end", elf_of({code, zeroed}, 4), nullptr},
      {"the file one byte short of them", cut, "not a linked i386 ELF executable"},
      {"the names' table one past the last section", elf_of({code, zeroed}, 0, 4),
       "not a linked i386 ELF executable"},
      {"the symbol table's last entry undefined", with_symbols({{"start", 1}, {"nowhere", 0}}),
       "undefined symbol nowhere"},
      {"a relocation of the last word",
       elf_of({code, relocations_at({0, 60})}, 0),
       nullptr,
       {0, 60}},
      {"a relocation past the last word", elf_of({code, relocations_at({61})}, 0),
       "a relocation at 0000003d lies outside the program's bytes"},
      {"a relocation at the top of the address space",
       elf_of({code, relocations_at({0xFFFFFFFE})}, 0),
       "a relocation at fffffffe lies outside the program's bytes"},
      {"an entry past the code", elf_of({code}, 64), "its entry lies outside its code"},
      {"a section past the top of the address space",
       elf_of({code, {".data", 1, 0x3, 0xFFFFFFF0, std::vector<uint8_t>(32, 1)}}, 0),
       "section .data runs past the end of the 32-bit address space"},
      {"an allocated section of no type",
       elf_of({code, {".none", 0, 0x3, 0x1000, std::vector<uint8_t>(16, 1)}}, 0), nullptr},
      {"a name with a line end and a terminal's escape",
       with_symbols({{"start", 1}, {"bad\n\x1b[2J", 0}}), "undefined symbol bad\\x0a\\x1b[2J\n"},
      {"two symbol tables", elf_of({code, symbols[0], symbols[1], symbols[0]}, 0),
       "it has more than one symbol table"},
      {"more reasons than a person reads", with_symbols(undefined),
       "undefined symbol missing19\nand 5 more reasons\n"},
      {"more than DOS can load", elf_of({code, {".data", 1, 0x3, 0x100000, {1}}}, 0),
       "its code and data (1048577 bytes) are more than the 1 MiB that DOS loads a program into"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> input = c.elf;  // no spare capacity to read into unseen
    dos_image::Image image;
    std::string error;
    const bool read = dos_image::read_elf(input, image, error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(image.bytes, code.bytes);
      EXPECT_EQ(image.relocations, c.relocations);
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
  }
}

TEST(DosImageTest, WhatIsNoProgramIsRefusedWithoutReadingPastIt) {
  std::vector<uint8_t> program;
  if (std::ifstream(kDosBuild + "/apps/lightning.elf").good()) {
    program = bytes_of(kDosBuild + "/apps/lightning.elf");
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
