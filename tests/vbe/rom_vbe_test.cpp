// The display module held against three video BIOSes: our built-in one and two real VGA
// BIOS ROM images run on the emulated CPU (SeaBIOS's, a VBE 3.0 BIOS, and the vgabios
// package's, a VBE 2.0 one), peers written apart from our reading of the standard and
// from each other. Where the VBE standard fixes an answer all must give it; where a BIOS
// may choose, the table of peers says what each one chose.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "demo/run.h"
#include "dos/dos.h"
#include "lightning_config.h"
#include "pc/rom_video_bios.h"
#include "pc/video_card.h"
#include "tests/pc/rom_image.h"
#include "tests/vbe/test_pc.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

namespace {

using pc::TraceEntry;
using vbetest::InTempDirectory;
using vbetest::ProbeFrontEnd;
using vbetest::TestPc;

// What each BIOS answers where they differ. Where the VBE 2.0 standard settles it, the
// comment says which answer it backs.
struct Peer {
  const char* name;
  const char* rom;  // the image; null: the built-in BIOS
  uint8_t major_version;
  uint16_t mode_320x240x16;  // what vbe_find_mode (320, 240, 16) answers
  // vbe_get_scan_line_max in 640x480x8. Ours answers the longest line whose screen fits in
  // 4 MiB; SeaBIOS refuses BL=03h (AX=014Fh) and vgabios does not know it (0100h) though
  // VBE 2.0 defines it, so BX comes back as the module sent it. The standard backs ours.
  uint16_t scan_line_max;
  // Whether 4F05h moves window A on this card. vgabios writes the bank register with bits
  // 14 and 15 set (separate read and write windows), which our card does not decode: it
  // keeps bank 0 and vgabios answers 014Fh for every position but 0. The standard backs a
  // move for any position inside display memory; the fault lies between vgabios and our
  // card's register set, which the standard does not describe.
  bool moves_window;
  // AX after 4F01h for a mode the BIOS does not have. vgabios answers 0100h (AL=00h:
  // "function not supported"); the standard backs 014Fh (AL=4Fh, the function exists;
  // AH=01h, the call failed), as ours and SeaBIOS answer.
  uint16_t unknown_mode_status;
  // AX after 4F08h (set the DAC to 8 bits) in a direct colour mode. Ours and SeaBIOS
  // refuse it as invalid in the mode (034Fh); vgabios reports success. The standard
  // defines 03h for a call invalid in the current mode but, as far as we read it, does not
  // name this one: left to the BIOS.
  uint16_t dac_in_direct_colour;
  // Whether the BIOS lists, describes as supported and answers 004Fh to setting modes
  // whose frame needs more than the card's 4 MiB (vgabios: 1600x1200x24 among others),
  // though the card never shows them. The standard lets a list hold modes the hardware
  // cannot show, but only with ModeAttributes bit 0 clear, and backs 014Fh for a mode set
  // that did not happen: ours and SeaBIOS, which list only what fits.
  bool claims_modes_beyond_memory;
  // The ModeInfoBlock fields where a ROM's common modes differ from ours. Whether its
  // 256-colour modes offer BIOS text output (attribute bit 2): vgabios's do, which is the
  // BIOS's to offer.
  bool text_output_in_256_colours;
  // NumberOfBanks of a mode without scan-line banks: the standard's 1 (ours, SeaBIOS), or
  // vgabios's count of 64 KiB windows the frame spans.
  bool banks_are_windows;
  // Reserved1: the standard's 1 (ours, SeaBIOS), or vgabios's 0.
  uint8_t reserved1;
};

void PrintTo(const Peer& peer, std::ostream* out) { *out << peer.name; }

const Peer kPeers[] = {
    {"builtin", nullptr, 2, 0x152, 4194304 / 480, true, 0x014F, 0x034F, false, false, false, 1},
    {"seabios", romtest::kVgaRom, 3, 0xFFFF, 3, true, 0x014F, 0x034F, false, false, false, 1},
    {"vgabios", romtest::kVgaBiosRom, 2, 0xFFFF, 3, false, 0x0100, 0x004F, true, true, true, 0},
};

constexpr uint32_t kMemory = 4u << 20;
constexpr uint16_t kScratchSegment = 0x9000;  // blocks of the tests' own BIOS calls

class EveryBios : public testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    if (GetParam().rom) {
      SKIP_WITHOUT_ROM_IMAGE(GetParam().rom);
    }
  }

  // A failing case shows what the ROM wrote to its debug port.
  void TearDown() override {
#if LIGHTNING_HAVE_X86EMU
    if (HasFailure() && pc_ && pc_->machine().rom_bios()) {
      std::cerr << "The ROM's debug output:\n" << pc_->machine().rom_bios()->debug_log();
    }
#endif
    pc_.reset();
  }

  TestPc& boot(std::vector<pc::BiosKey> keys = {}) {
    TestPc::Options options;
    if (GetParam().rom) options.video.bios = pc::VideoBiosChoice::rom_image(GetParam().rom);
    auto front_end = std::make_unique<ProbeFrontEnd>(std::move(keys));
    probe_ = front_end.get();
    options.front_end = std::move(front_end);
    pc_ = std::make_unique<TestPc>(std::move(options));
    return *pc_;
  }

  std::unique_ptr<TestPc> pc_;
  ProbeFrontEnd* probe_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, EveryBios, testing::ValuesIn(kPeers),
                         [](const testing::TestParamInfo<Peer>& info) { return info.param.name; });

// ---- the BIOS asked directly, apart from the module -----------------------------------

pc::CpuRegisters bios_call(uint16_t ax, uint16_t cx = 0, uint16_t di = 0) {
  pc::CpuRegisters regs;
  regs.eax = ax;
  regs.ecx = cx;
  regs.es = kScratchSegment;
  regs.edi = di;
  regs.ss = pc::kDpmiHostStackSegment;
  regs.esp = pc::kDpmiHostStackPointer;
  pc::Machine::current().run_real_mode(0x10, regs);
  return regs;
}

uint8_t* scratch(uint16_t offset) { return pc::FlatMemory::at(kScratchSegment * 16u + offset); }

uint32_t flat(uint32_t far_pointer) { return (far_pointer >> 16) * 16 + (far_pointer & 0xFFFF); }

// The mode list of a fresh 4F00h.
std::vector<uint16_t> listed_modes() {
  std::memset(scratch(0), 0, 512);
  std::memcpy(scratch(0), "VBE2", 4);
  EXPECT_EQ(bios_call(0x4F00).ax(), 0x004F);
  VbeInfoBlock info;
  std::memcpy(&info, scratch(0), sizeof info);
  std::vector<uint16_t> modes;
  const uint8_t* list = pc::FlatMemory::at(flat(info.VideoModePtr));
  for (size_t i = 0;; ++i) {
    uint16_t mode;
    std::memcpy(&mode, list + 2 * i, 2);
    if (mode == 0xFFFF || i == VBE_MAX_MODE_ENTRIES) break;
    modes.push_back(mode);
  }
  return modes;
}

ModeInfoBlock mode_info(uint16_t mode) {
  EXPECT_EQ(bios_call(0x4F01, mode, 0x200).ax(), 0x004F) << std::hex << mode;
  ModeInfoBlock info;
  std::memcpy(&info, scratch(0x200), sizeof info);
  return info;
}

uint16_t dispi(uint16_t index) {
  pc::IoBus& io = pc::Machine::current().io();
  io.out16(pc::dispi::kIndexPort, index);
  return io.in16(pc::dispi::kDataPort);
}

// ---- the controller -------------------------------------------------------------------

TEST_P(EveryBios, OpenAnswersVersionMemoryAndCapabilities) {
  TestPc& pc = boot();
  ASSERT_EQ(vbe_open(), 1);
  VbeInfoBlock info;
  vbe_copy_controller_info(&info);
  EXPECT_EQ(std::memcmp(info.VbeSignature, "VESA", 4), 0);
  EXPECT_EQ(info.VbeVersion >> 8, GetParam().major_version);
  EXPECT_EQ(vbe_is_version2(), 1);
  EXPECT_EQ(vbe_total_memory(), kMemory);
  EXPECT_EQ(vbe_dac_switchable(), 1);
  ASSERT_NE(+info.OemStringPtr, 0u);
  EXPECT_GT(std::strlen(static_cast<const char*>(dos_flat(info.OemStringPtr))), 0u);
  auto opens = pc.trace().bios_calls(0x4F00);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].out.ax(), 0x004F);
  vbe_close();
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

// The whole report, line for line against the BIOS's own answers for each listed mode.
TEST_P(EveryBios, ReportShowsEveryListedModeAsTheBiosDescribesIt) {
  TestPc& pc = boot();
  ASSERT_EQ(vbe_open(), 1);
  vbe_print_modes();
  const std::string report = pc.output();

  VbeInfoBlock info;
  vbe_copy_controller_info(&info);
  char line[128];
  std::snprintf(line, sizeof line, "VBE Version: %d.%d\n", info.VbeVersion >> 8,
                info.VbeVersion & 0xFF);
  std::string expected = line;
  expected += std::string("VBE Oem    : ") + static_cast<const char*>(dos_flat(info.OemStringPtr)) +
              "\nModeList: \n";
  const std::vector<uint16_t> modes = listed_modes();
  EXPECT_GE(modes.size(), 20u);
  for (uint16_t mode : modes) {
    const ModeInfoBlock m = mode_info(mode);
    std::snprintf(line, sizeof line, "Mode = 0x%x\tx=%4d\ty=%4d\tbits=%d\tMM=%d\n", mode,
                  m.XResolution, m.YResolution, m.BitsPerPixel, m.MemoryModel);
    expected += line;
  }
  EXPECT_EQ(report, expected);
  vbe_close();
}

TEST_P(EveryBios, FindsModesByExactResolutionAndDepth) {
  boot();
  ASSERT_EQ(vbe_open(), 1);
  EXPECT_EQ(vbe_find_mode(320, 200, 16), 0x10E);
  EXPECT_EQ(vbe_find_mode(320, 200, 15), 0x10D);
  EXPECT_EQ(vbe_find_mode(640, 480, 8), 0x101);
  EXPECT_EQ(vbe_find_mode(320, 240, 16), GetParam().mode_320x240x16);
  EXPECT_EQ(vbe_find_mode(321, 200, 16), 0xFFFF);
  vbe_close();
}

// ---- mode control ---------------------------------------------------------------------

// In 320x200, which every BIOS has, and in the demo's 320x240 where the BIOS has it: found,
// set with its linear frame buffer over memory cleared, mapped and drawn, and left again.
TEST_P(EveryBios, LinearModeShowsWhatTheProgramWrites) {
  for (const uint16_t height : {200, 240}) {
    SCOPED_TRACE(testing::Message() << "320x" << height);
    pc_.reset();  // one PC at a time
    TestPc& pc = boot();
    std::memset(pc.machine().card().memory().data(), 0xAA, kMemory);
    ASSERT_EQ(vbe_open(), 1);
    const uint16_t mode = vbe_find_mode(320, height, 16);
    if (height == 240 && GetParam().mode_320x240x16 == 0xFFFF) {
      EXPECT_EQ(mode, 0xFFFF);
      vbe_close();
      continue;
    }
    ASSERT_EQ(vbe_mode_has_lfb(mode), 1);
    EXPECT_EQ(vbe_set_mode(mode, 1, 1), 1);
    const auto sets = pc.trace().bios_calls(0x4F02);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].in.bx(), mode);
    EXPECT_EQ(sets[1].in.bx(), 0xC000 | mode);
    EXPECT_EQ(sets[1].out.ax(), 0x004F);
    EXPECT_EQ(vbe_context.bytes_per_scan_line, 640u);
    EXPECT_EQ(vbe_context.bits_per_pixel, 16);
    EXPECT_EQ(dispi(pc::dispi::kEnable),
              pc::dispi::kEnabled | pc::dispi::kLinearFrameBuffer | pc::dispi::kNoClearMemory);

    const uint32_t frame_buffer = vbe_map_frame_buffer(mode);
    ASSERT_NE(frame_buffer, 0u);
    std::vector<uint8_t> pattern(320 * height * 2);
    for (size_t i = 0; i < pattern.size(); ++i) {
      pattern[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    const pc::Scanout cleared = pc.machine().card().scanout();
    EXPECT_EQ(cleared.pixels, std::vector<uint8_t>(pattern.size(), 0));
    std::memcpy(dos_flat(frame_buffer), pattern.data(), pattern.size());
    const pc::Scanout shown = pc.machine().card().scanout();
    EXPECT_EQ(std::tuple(shown.console, shown.width, shown.height, shown.bits_per_pixel),
              std::tuple(false, 320, int{height}, 16));
    EXPECT_TRUE(shown.pixels == pattern);

    EXPECT_EQ(vbe_set_mode(3, 0, 1), 1);
    EXPECT_TRUE(pc.machine().card().console());
    vbe_close();
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
  }
}

// Every listed VBE mode that the BIOS says it has set is on the card as the BIOS described
// it: a success never leaves the display where it was, but for the modes a BIOS claims
// beyond display memory.
TEST_P(EveryBios, EveryModeSetShowsTheModeDescribed) {
  TestPc& pc = boot();
  ASSERT_EQ(vbe_open(), 1);
  int beyond_memory = 0;
  for (uint16_t mode : listed_modes()) {
    if (mode < 0x100 || !vbe_mode_has_lfb(mode)) continue;
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
    ModeInfoBlock info;
    vbe_get_mode_info(mode, &info);
    if (vbe_set_mode(mode, 1, 1) != 1) continue;
    const pc::Scanout shown = pc.machine().card().scanout();
    if (uint64_t{info.BytesPerScanLine} * info.YResolution > kMemory) {
      ++beyond_memory;
      EXPECT_NE(info.ModeAttributes & 0x01, 0);  // described as supported all the same
      EXPECT_NE(
          std::tuple(shown.console, shown.width, shown.height, shown.bits_per_pixel),
          std::tuple(false, int{info.XResolution}, int{info.YResolution}, int{info.BitsPerPixel}));
      continue;
    }
    EXPECT_EQ(
        std::tuple(shown.console, shown.width, shown.height, shown.bits_per_pixel),
        std::tuple(false, int{info.XResolution}, int{info.YResolution}, int{info.BitsPerPixel}));
  }
  EXPECT_EQ(beyond_memory > 0, GetParam().claims_modes_beyond_memory) << beyond_memory;
  vbe_set_mode(3, 0, 1);
  vbe_close();
}

// The window, display start, scan line and DAC width as the card's registers show them.
TEST_P(EveryBios, ControlsLandInTheCardsRegisters) {
  TestPc& pc = boot();
  ASSERT_EQ(vbe_open(), 1);
  ASSERT_EQ(vbe_set_mode(0x101, 0, 1), 1);  // 640x480x8, windowed
  vbe_set_bank(3);
  const uint16_t bank = GetParam().moves_window ? 3 : 0;
  EXPECT_EQ(dispi(pc::dispi::kBank), bank);
  *static_cast<uint8_t*>(dos_flat(0xA0000)) = 0x42;  // the window now shows the fourth bank
  EXPECT_EQ(pc.machine().card().memory().data()[bank * 0x10000], 0x42);
  EXPECT_EQ(pc.trace().bios_calls(0x4F05).back().out.ax(),
            GetParam().moves_window ? 0x004F : 0x014F);
  vbe_set_display_start(8, 16);
  EXPECT_EQ(dispi(pc::dispi::kXOffset), 8);
  EXPECT_EQ(dispi(pc::dispi::kYOffset), 16);
  vbe_set_scan_line(1024);
  EXPECT_EQ(dispi(pc::dispi::kVirtWidth), 1024);
  EXPECT_EQ(vbe_context.bytes_per_scan_line, 1024u);
  vbe_set_dac_width(8);
  EXPECT_NE(dispi(pc::dispi::kEnable) & pc::dispi::kDac8Bit, 0);
  vbe_set_dac_width(6);
  EXPECT_EQ(dispi(pc::dispi::kEnable) & pc::dispi::kDac8Bit, 0);
  EXPECT_EQ(vbe_get_scan_line_max(), GetParam().scan_line_max);
  for (const TraceEntry& e : pc.trace().of(TraceEntry::Kind::real_mode, 0x10)) {
    if ((e.in.ax() != 0x4F06 || e.in.bl() != 3) && e.in.ax() != 0x4F05) {
      EXPECT_EQ(e.out.ax(), 0x004F) << std::hex << e.in.ax();
    }
  }

  // In a linear mode there is no window to move, and the display start still lands.
  ASSERT_EQ(vbe_set_mode(0x10E, 1, 0), 1);
  pc.trace().clear();
  vbe_set_bank(1);
  EXPECT_EQ(dispi(pc::dispi::kBank), 0);
  const auto window = pc.trace().bios_calls(0x4F05);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_NE(window[0].out.ax(), 0x004F);
  vbe_set_display_start(0, 200);
  EXPECT_EQ(dispi(pc::dispi::kYOffset), 200);
  vbe_close();
}

// Refusals the standard names, in the module's answer and in the BIOS's status word.
TEST_P(EveryBios, RefusalsAnswerTheStandardStatus) {
  TestPc& pc = boot();
  ASSERT_EQ(vbe_open(), 1);
  EXPECT_EQ(vbe_set_mode(0x1FF, 0, 1), 0);
  EXPECT_EQ(pc.trace().bios_calls(0x4F02).back().out.ax(), 0x014F);
  EXPECT_EQ(pc.trace().bios_calls(0x4F01).back().out.ax(), GetParam().unknown_mode_status);
  EXPECT_TRUE(pc.machine().card().console());
  ASSERT_EQ(vbe_set_mode(0x10E, 1, 1), 1);
  vbe_set_dac_width(8);  // direct colour has no palette
  EXPECT_EQ(pc.trace().bios_calls(0x4F08).back().out.ax(), GetParam().dac_in_direct_colour);
  vbe_close();
}

// ---- the fields of the mode blocks -----------------------------------------------------

struct ModeBlocks {
  std::vector<uint16_t> listed;
  std::map<uint16_t, ModeInfoBlock> blocks;
};

ModeBlocks mode_blocks(const pc::VideoBiosChoice& bios) {
  TestPc::Options options;
  options.video.bios = bios;
  TestPc pc(std::move(options));
  ModeBlocks out;
  out.listed = listed_modes();
  for (uint16_t mode : out.listed) out.blocks[mode] = mode_info(mode);
  return out;
}

// The standard's count of images: complete screens in display memory, less one.
int image_pages(const ModeInfoBlock& m) {
  return static_cast<int>(kMemory / (uint32_t{m.BytesPerScanLine} * m.YResolution) - 1);
}

// The runs of fixed fields of a ModeInfoBlock, compared byte for byte.
struct FieldRun {
  const char* fields;
  size_t offset, length;
};
const FieldRun kFixedFields[] = {
    {"WinAAttributes to WinBSegment", offsetof(ModeInfoBlock, WinAAttributes), 10},
    {"BytesPerScanLine to XCharSize", offsetof(ModeInfoBlock, BytesPerScanLine), 7},
    {"NumberOfPlanes to BankSize", offsetof(ModeInfoBlock, NumberOfPlanes), 5},
    {"Reserved1 and the colour fields", offsetof(ModeInfoBlock, Reserved1), 9},
    {"PhysBasePtr", offsetof(ModeInfoBlock, PhysBasePtr), 4},
};

std::vector<uint8_t> bytes_of(const ModeInfoBlock& block, const FieldRun& run) {
  const auto* at = reinterpret_cast<const uint8_t*>(&block) + run.offset;
  return {at, at + run.length};
}

// Every mode a ROM lists with the geometry ours gives that number has the same fixed
// fields as ours. Left to each BIOS: whether the mode counts as VGA compatible (attribute
// bit 5), the character cell's height, the use of the 15-bit modes' top bit, the VBE 2.0
// off-screen fields and the window function's address.
class EachRom : public testing::TestWithParam<Peer> {};

INSTANTIATE_TEST_SUITE_P(, EachRom, testing::ValuesIn(kPeers + 1, std::end(kPeers)),
                         [](const testing::TestParamInfo<Peer>& info) { return info.param.name; });

TEST_P(EachRom, FieldsTheStandardFixesAgreeWithOurs) {
  SKIP_WITHOUT_ROM_IMAGE(GetParam().rom);
  const ModeBlocks ours = mode_blocks(pc::VideoBiosChoice{});
  const ModeBlocks rom = mode_blocks(pc::VideoBiosChoice::rom_image(GetParam().rom));
  int compared = 0;
  for (const auto& [mode, a] : ours.blocks) {
    EXPECT_EQ(+a.NumberOfImagePages, image_pages(a)) << std::hex << mode;
    const auto found = rom.blocks.find(mode);
    if (found == rom.blocks.end()) continue;
    const ModeInfoBlock& b = found->second;
    if (a.XResolution != b.XResolution || a.YResolution != b.YResolution ||
        a.BitsPerPixel != b.BitsPerPixel) {
      continue;  // the same number for another mode (10Fh, 112h: 24 against 32 bits)
    }
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
    ++compared;
    // Ours as the ROM would give it, where the table says the ROM chose otherwise.
    ModeInfoBlock expected = a;
    if (GetParam().text_output_in_256_colours && a.BitsPerPixel == 8) {
      expected.ModeAttributes |= 0x04;
    }
    if (GetParam().banks_are_windows) {
      expected.NumberOfBanks =
          static_cast<uint8_t>((uint32_t{a.BytesPerScanLine} * a.YResolution + 0xFFFF) / 0x10000);
    }
    expected.Reserved1 = GetParam().reserved1;
    EXPECT_EQ(expected.ModeAttributes & ~0x20, b.ModeAttributes & ~0x20);
    for (const FieldRun& run : kFixedFields) {
      EXPECT_EQ(bytes_of(expected, run), bytes_of(b, run)) << run.fields;
    }
  }
  EXPECT_GE(compared, 15);
}

// ---- the demo and the fill test ----------------------------------------------------------

size_t lines(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++count;
  return count;
}

// On the ROM the demo finds no 320x240x16 mode and stops before touching the display; on
// ours it runs until the key that is waiting from the start.
TEST_P(EveryBios, DemoRun) {
  InTempDirectory directory;
  TestPc& pc = boot({'x'});
  const pc::Scanout before = pc.machine().card().scanout();
  const int status = demo_main();
  const std::string log = directory.read("log.txt");
  if (GetParam().rom) {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(pc.output(), "Mode not found\n");
    EXPECT_EQ(lines(log), 2u) << log;
    EXPECT_TRUE(pc.trace().bios_calls(0x4F02).empty());
    EXPECT_TRUE(pc.trace().of(TraceEntry::Kind::program, 0x10).empty());
    EXPECT_TRUE(pc.machine().card().console());
    EXPECT_EQ(pc.machine().card().scanout().pixels, before.pixels);
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pc.output(), "Dedicado a Tobrel por supuesto!!!!!!!!");
    EXPECT_EQ(lines(log), 3u) << log;
    EXPECT_EQ(pc.trace().bios_calls(0x4F02).back().in.bx(), 0xC152);
    EXPECT_TRUE(pc.machine().card().console());
  }
  EXPECT_EQ(probe_->probe().left(), 1u);  // the key stays waiting
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

TEST_P(EveryBios, FillTest) {
  TestPc& pc = boot({'a', 'b', 'c'});
  ASSERT_EQ(vbe_open(), 1);
  vbe_test_mode();
  if (GetParam().rom) {
    EXPECT_EQ(pc.output(), "Mode not found\n");
    EXPECT_TRUE(pc.trace().bios_calls(0x4F02).empty());
    EXPECT_EQ(probe_->probe().left(), 3u);
  } else {
    EXPECT_EQ(pc.output(), "");
    ASSERT_EQ(probe_->probe().taken.size(), 3u);
    const pc::Scanout& shown = probe_->probe().taken[0].scanout;
    EXPECT_EQ(shown.pixels.size(), 320u * 240 * 2);
    EXPECT_EQ(shown.pixels[0] | shown.pixels[1] << 8, 0x2710);
  }
  EXPECT_TRUE(pc.machine().card().console());
  vbe_close();
}

}  // namespace
