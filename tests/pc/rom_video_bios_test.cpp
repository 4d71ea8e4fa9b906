// The ROM video BIOS machinery with small option ROMs of the tests' own: the image checks,
// the initialisation, a call's registers and stack, the interrupts a ROM raises, where its
// memory and port accesses land, and how a ROM that misbehaves stops the PC.
#include "pc/rom_video_bios.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "lightning_config.h"
#include "pc/rom_image.h"
#include "process/exit_status.h"
#include "process/fatal.h"
#include "tests/pc/rom_image.h"
#include "tests/pc/video_fixture.h"

namespace pc::test {
namespace {

#if !LIGHTNING_HAVE_X86EMU
TEST(RomVideoBios, NeedsTheEmulatorLibrary) {
  VideoConfig video;
  video.bios = VideoBiosChoice::rom_image(romtest::kVgaRom);
  MachineConfig config;
  config.video = video;
  EXPECT_EXIT(Machine{std::move(config)},
              testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: cannot run the video BIOS ROM image '.*': this PC was built without libx86emu");
  GTEST_SKIP() << romtest::missing(false);
}
#else

using Bytes = std::vector<uint8_t>;

// The initialisation of every test ROM: keeps AX (the PCI address it is given) at
// C000:0080h, installs C000:0020h as interrupt 10h and returns.
const Bytes kInit = {
    0x2E, 0xA3, 0x80, 0x00,              // MOV CS:[0080h], AX
    0x31, 0xDB,                          // XOR BX, BX
    0x8E, 0xDB,                          // MOV DS, BX
    0xC7, 0x06, 0x40, 0x00, 0x20, 0x00,  // MOV WORD [0040h], 0020h
    0x8C, 0x0E, 0x42, 0x00,              // MOV [0042h], CS
    0xCB,                                // RETF
};
// The handler returns at once for AH=00h, the mode set the PC makes after initialising.
const Bytes kHandlerPrologue = {
    0x84, 0xE4,  // TEST AH, AH
    0x75, 0x01,  // JNZ +1
    0xCF,        // IRET
};
constexpr uint32_t kPciAddressSlot = 0xC0080;

// A 1 KiB option ROM: `init` at 0003h, the handler's `code` at 0020h, `data` where it says,
// and the checksum in the last byte.
Bytes option_rom(const Bytes& code, const Bytes& init = kInit,
                 const std::vector<std::pair<size_t, Bytes> >& data = {}) {
  Bytes rom(1024, 0);
  rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 2;
  std::copy(init.begin(), init.end(), rom.begin() + 3);
  Bytes handler = kHandlerPrologue;
  handler.insert(handler.end(), code.begin(), code.end());
  std::copy(handler.begin(), handler.end(), rom.begin() + 0x20);
  for (const auto& [offset, bytes] : data) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + offset);
  }
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < rom.size(); ++i) sum = static_cast<uint8_t>(sum + rom[i]);
  rom.back() = static_cast<uint8_t>(-sum);
  return rom;
}

class RomBiosTest : public VideoTest {
 protected:
  void SetUp() override {}  // each test boots the ROM it needs
  void TearDown() override {
    machine_.reset();
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Writes `image` where the PC will read it and answers the configuration naming it.
  VideoConfig rom_config(const Bytes& image) {
    path_ = testing::TempDir() + "rom_video_bios_test." + std::to_string(getpid()) + ".rom";
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file) {
      std::fwrite(image.data(), 1, image.size(), file);
      std::fclose(file);
    }
    VideoConfig video;
    video.bios = VideoBiosChoice::rom_image(path_);
    return video;
  }
  void boot(const Bytes& image) { start(rom_config(image)); }

  CpuRegisters call(CpuRegisters regs) {
    machine().run_real_mode(0x10, regs);
    return regs;
  }

  std::string path_;
};

TEST(RomImageCheck, AcceptsOnlyAWellFormedOptionRom) {
  const Bytes good = option_rom({});
  Bytes padded = good;
  padded.resize(4096, 0xEE);  // bytes past the declared size are not the ROM's
  Bytes unsigned_image = good;
  unsigned_image[1] = 0xAB;
  Bytes empty_size = good;
  empty_size[2] = 0;
  Bytes truncated = good;
  truncated.resize(1000);
  Bytes oversized = good;
  oversized.resize(kRomAreaSize + 1);
  Bytes bad_sum = good;
  bad_sum[0x200] ^= 1;
  const Bytes empty;
  struct Case {
    const char* name;
    const Bytes& image;
    size_t accepted;  // bytes; 0: refused
    const char* why;
  };
  const Case cases[] = {
      {"well formed", good, 1024, ""},
      {"padded file", padded, 1024, ""},
      {"no signature", unsigned_image, 0, "signature"},
      {"size byte zero", empty_size, 0, "bad size"},
      {"file shorter than declared", truncated, 0, "bad size"},
      {"file larger than the ROM area", oversized, 0, "bad size"},
      {"checksum", bad_sum, 0, "bad checksum"},
      {"empty file", empty, 0, "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const Bytes image = check_video_rom(c.image, why);
    EXPECT_EQ(image.size(), c.accepted);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    if (c.accepted) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), good.begin()));
    }
  }
}

// A setting that names no usable image is the configuration's fault, told with its reason.
TEST_F(RomBiosTest, AnImageThatCannotBeUsedStopsThePcBeforeTheProgram) {
  Bytes bad_sum = option_rom({});
  bad_sum[0x100] ^= 1;
  const VideoConfig bad = rom_config(bad_sum);  // written here, where TearDown removes it
  EXPECT_EXIT(start(bad), testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: '.*' is not a video BIOS ROM image: bad checksum");
  VideoConfig missing;
  missing.bios = VideoBiosChoice::rom_image(testing::TempDir() + "no such rom.bin");
  EXPECT_EXIT(start(missing), testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: cannot read the video BIOS ROM image '.*no such rom.bin': No such file");
  VideoConfig folder;
  folder.bios = VideoBiosChoice::rom_image(testing::TempDir());
  EXPECT_EXIT(start(folder), testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: cannot read the video BIOS ROM image '.*': Is a directory");
  // A FIFO that no one writes to is refused at once, never waited on.
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  VideoConfig pipe;
  pipe.bios = VideoBiosChoice::rom_image(fifo);
  EXPECT_EXIT(start(pipe), testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: cannot read the video BIOS ROM image '.*fifo': a FIFO, not a regular file");
  std::remove(fifo.c_str());
  // Too large, said with its own size, not what was read of it.
  Bytes huge = option_rom({});
  huge.resize(16u << 20);
  const VideoConfig large = rom_config(huge);
  EXPECT_EXIT(start(large), testing::ExitedWithCode(process::exit_status::kBadSetting),
              "pc: '.*' is not a video BIOS ROM image: bad size: the header declares 1024 bytes, "
              "the file holds 16777216 \\(at most 131072 fit\\)");
}

TEST_F(RomBiosTest, InitialisationGetsThePciAddressAndMayPatchTheRom) {
  boot(option_rom({0xCF}));
  // The ROM wrote into itself while it initialised; the program sees the ROM read-only.
  EXPECT_EQ(get16(FlatMemory::at(kPciAddressSlot)), 0x0010);  // bus 0, device 2, function 0
  EXPECT_FALSE(FlatMemory::is_writable(kRomStart, 1));
  ASSERT_NE(machine().rom_bios(), nullptr);
  EXPECT_GT(machine().rom_bios()->instructions(), 0u);
  // Its vector is in the CPU's own table, which the program never sees.
  EXPECT_EQ(get32(machine().memory().low_memory() + 0x10 * 4), 0xC0000020u);
  EXPECT_FALSE(FlatMemory::is_mapped(0x40, 4));
}

// Every register, segment register and flag goes in as the caller gave it and comes back as
// the ROM left it; INT's frame lies on the caller's stack, whose upper half of ESP is zero.
TEST_F(RomBiosTest, CallRunsOnTheCallersRegistersAndStack) {
  boot(option_rom({
      0x66, 0x89, 0xE0,        // MOV EAX, ESP
      0x66, 0xF7, 0xD3,        // NOT EBX
      0x66, 0xF7, 0xD1,        // NOT ECX
      0x66, 0xF7, 0xD2,        // NOT EDX
      0x66, 0xF7, 0xD6,        // NOT ESI
      0x66, 0xF7, 0xD7,        // NOT EDI
      0x1E, 0x06, 0x1F, 0x07,  // PUSH DS; PUSH ES; POP DS; POP ES
      0x0F, 0xA0, 0x0F, 0xA8,  // PUSH FS; PUSH GS
      0x0F, 0xA1, 0x0F, 0xA9,  // POP FS; POP GS
      0x89, 0xE5,              // MOV BP, SP
      0x80, 0x76, 0x04, 0x01,  // XOR BYTE [BP+4], 1: the carry in the flags IRET pops
      0xCF,                    // IRET
  }));
  CpuRegisters in;
  in.eax = 0x12340100, in.ebx = 0x11112222, in.ecx = 0x33334444, in.edx = 0x55556666;
  in.esi = 0x77778888, in.edi = 0x9999AAAA, in.ebp = 0xBBBBCCCC;
  in.es = 0x2000, in.ds = 0x3000, in.fs = 0x4000, in.gs = 0x5000;
  in.ss = 0x6000, in.esp = 0xDEAD0100;  // the upper half is not the ROM's to see
  in.flags = 0x0401;                    // direction and carry

  const CpuRegisters out = call(in);
  EXPECT_EQ(out.eax, 0x00FAu);  // SP after INT's three words
  EXPECT_EQ(out.ebx, ~in.ebx);
  EXPECT_EQ(out.ecx, ~in.ecx);
  EXPECT_EQ(out.edx, ~in.edx);
  EXPECT_EQ(out.esi, ~in.esi);
  EXPECT_EQ(out.edi, ~in.edi);
  EXPECT_EQ(out.ebp, 0xBBBB00FAu);
  EXPECT_EQ(out.es, in.ds);
  EXPECT_EQ(out.ds, in.es);
  EXPECT_EQ(out.fs, in.gs);
  EXPECT_EQ(out.gs, in.fs);
  EXPECT_EQ(out.flags & 0x0FD5, 0x0400);  // carry toggled, the rest as given
  EXPECT_EQ(out.ss, in.ss);
  EXPECT_EQ(out.esp, in.esp);
  EXPECT_EQ(get16(FlatMemory::at(0x600FE)), 0x0400);  // the flags word, as the ROM changed it
}

TEST_F(RomBiosTest, InterruptsTheRomRaises) {
  boot(option_rom({
      0x80, 0xFC, 0x06,  // CMP AH, 06h
      0x74, 0x10,        // JE answer
      0x80, 0xFC, 0x05,  // CMP AH, 05h
      0x74, 0x06,        // JE recurse
      0xF8,              // CLC; an interrupt nothing installed:
      0xCD, 0x15,        // INT 15h
      0x9C, 0x5B,        // PUSHF; POP BX
      0xCF,              // IRET
      0xB4, 0x06,        // recurse: MOV AH, 06h
      0xCD, 0x10,        // INT 10h, through the ROM's own vector
      0xCF,              // IRET
      0xB9, 0x34, 0x12,  // answer: MOV CX, 1234h
      0xCF,              // IRET
  }));
  CpuRegisters unknown;
  unknown.eax = 0x0400;
  EXPECT_EQ(call(unknown).bx() & kCarryFlag, kCarryFlag);
  CpuRegisters recursion;
  recursion.eax = 0x0500;
  EXPECT_EQ(call(recursion).cx(), 0x1234);
}

// Writes to the ROM are dropped after its initialisation; the caller's block, the VGA
// window and (through a flat segment) display memory at its physical address all reach
// the PC's memory; ports reach the PC's bus, the PCI configuration space among them.
TEST_F(RomBiosTest, MemoryAndPortsReachThePc) {
  const Bytes code = {
      0x2E, 0xC6, 0x06, 0x80, 0x00, 0x5A,        // MOV BYTE CS:[0080h], 5Ah
      0x26, 0xC6, 0x05, 0x66,                    // MOV BYTE ES:[DI], 66h
      0x68, 0x00, 0xA0, 0x1F,                    // PUSH A000h; POP DS
      0xC6, 0x06, 0x00, 0x00, 0x55,              // MOV BYTE [0000h], 55h
      0x2E, 0x66, 0x0F, 0x01, 0x16, 0x10, 0x03,  // LGDT CS:[0310h]
      0x0F, 0x20, 0xC0,                          // MOV EAX, CR0
      0x0C, 0x01,                                // OR AL, 1
      0x0F, 0x22, 0xC0,                          // MOV CR0, EAX: protected mode
      0xBB, 0x08, 0x00,                          // MOV BX, 8
      0x8E, 0xE3,                                // MOV FS, BX: base 0, limit 4 GiB
      0x24, 0xFE,                                // AND AL, FEh
      0x0F, 0x22, 0xC0,                          // MOV CR0, EAX: real mode again
      0x66, 0xBF, 0x04, 0x00, 0x00, 0xE0,        // MOV EDI, E0000004h
      0x64, 0x67, 0xC6, 0x07, 0x77,              // MOV BYTE FS:[EDI], 77h
      0xBA, 0x02, 0x04,                          // MOV DX, 0402h
      0xB0, 0x6F, 0xEE,                          // MOV AL, 'o'; OUT DX, AL
      0xB0, 0x6B, 0xEE,                          // MOV AL, 'k'; OUT DX, AL
      0x66, 0xB8, 0x00, 0x10, 0x00, 0x80,        // MOV EAX, 80001000h
      0xB2, 0xF8, 0xB6, 0x0C,                    // MOV DL, F8h; MOV DH, 0Ch
      0x66, 0xEF,                                // OUT DX, EAX
      0xB2, 0xFC,                                // MOV DL, FCh
      0x66, 0xED,                                // IN EAX, DX
      0xCF,                                      // IRET
  };
  const Bytes gdt = {
      0,    0,    0,    0,    0,    0,    0,    0,     // null descriptor
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00,  // data, base 0, limit 4 GiB
      0x0F, 0x00, 0x00, 0x03, 0x0C, 0x00,              // at 0310h: limit 15, base C0300h
  };
  boot(option_rom(code, kInit, {{0x300, gdt}}));
  const uint8_t patched = *FlatMemory::at(kPciAddressSlot);
  std::string log_before = machine().rom_bios()->debug_log();

  CpuRegisters regs;
  regs.eax = 0x0800;
  regs.es = kBlockSegment, regs.edi = 0x10;
  regs = call(regs);
  EXPECT_EQ(*FlatMemory::at(kPciAddressSlot), patched);
  EXPECT_EQ(block()[0x10], 0x66);
  EXPECT_EQ(display()[0], 0x55);  // the window shows bank 0 in text mode
  EXPECT_EQ(display()[4], 0x77);
  EXPECT_EQ(regs.eax, 0x11111234u);
  EXPECT_EQ(machine().rom_bios()->debug_log(), log_before + "ok");
}

TEST_F(RomBiosTest, AMisbehavingRomStopsThePcWithWhatItWasDoing) {
  const Bytes no_vector = {0xCB};  // RETF
  const Bytes init_faults = {0x0F, 0x0B};
  struct Case {
    const char* name;
    Bytes image;
    uint16_t ax;  // 0: the PC stops while booting
    const char* message;
  };
  const Case cases[] = {
      {"runaway", option_rom({0xEB, 0xFE}), 0x0200,
       "ran 100000 instructions without returning from interrupt 10h AX=0200h; stopped at "
       "C000:0025"},
      {"invalid opcode", option_rom({0x0F, 0x0B}), 0x0300,
       "CPU exception 06h \\(invalid opcode\\) at C000:0025 during interrupt 10h AX=0300h"},
      // Divisions the emulator does on the host's divider, which traps: the CPU's divide
      // error all the same.
      {"AAM 0", option_rom({0xD4, 0x00}), 0x0400,
       "CPU exception 00h \\(divide error\\) at C000:0025 during interrupt 10h AX=0400h"},
      {"IDIV of -2^31 by -1",
       option_rom({0xBA, 0x00, 0x80, 0x31, 0xC0, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB}), 0x0500,
       "CPU exception 00h \\(divide error\\) at C000:002D during interrupt 10h AX=0500h"},
      {"IDIV of -2^63 by -1",
       option_rom({0x66, 0xBA, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xC0, 0x66, 0xBB, 0xFF, 0xFF,
                   0xFF, 0xFF, 0x66, 0xF7, 0xFB}),
       0x0600, "CPU exception 00h \\(divide error\\) at C000:0034 during interrupt 10h AX=0600h"},
      // The emulator would read prefixes without end and overrun its buffer for the
      // instruction's text: an instruction longer than 15 bytes is the CPU's #GP.
      {"sixteen prefixes", option_rom(Bytes(16, 0xF3)), 0x0700,
       "CPU exception 0Dh \\(general protection fault\\) at C000:0025 during interrupt 10h "
       "AX=0700h"},
      // One instruction to the emulator, four billion repetitions: past the budget.
      {"REP INSB of ECX=FFFFFFFFh",
       option_rom({0x66, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x67, 0xF3, 0x6C}), 0x0800,
       "string instruction at C000:002B would repeat 4294967295 times, past one call's budget, "
       "during interrupt 10h AX=0800h"},
      {"stray halt", option_rom({0xF4, 0xCF}), 0x0900,
       "stopped at C000:0026 during interrupt 10h AX=0900h instead of returning"},
      {"no handler", option_rom({}, no_vector), 0, "installed no interrupt 10h handler"},
      {"initialisation faults", option_rom({}, init_faults), 0,
       "CPU exception 06h \\(invalid opcode\\) at C000:0003 during its initialisation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoConfig video = rom_config(c.image);
    EXPECT_EXIT(
        {
          start(video);
          machine().rom_bios()->set_instruction_budget(100000);
          CpuRegisters regs;
          regs.eax = c.ax;
          call(regs);
          std::exit(0);
        },
        testing::ExitedWithCode(process::exit_status::kPcStopped),
        std::string("pc: the video BIOS ROM.* ") + c.message);
  }
}

// A ROM whose every call is short but that is called without end stops once its whole
// share of the run is spent, naming the call it was in.
TEST_F(RomBiosTest, TheWholeRunHasABudgetToo) {
  const Bytes count_down = {
      0xB9, 0xE8, 0x03,  // MOV CX, 1000
      0xE2, 0xFE,        // LOOP $
      0xCF,              // IRET
  };
  const VideoConfig video = rom_config(option_rom(count_down));
  EXPECT_EXIT(
      {
        start(video);
        machine().rom_bios()->set_run_instruction_budget(machine().rom_bios()->instructions() +
                                                         10500);
        for (uint16_t call = 0;; ++call) {
          CpuRegisters regs;
          regs.eax = 0x4F00 + call;
          this->call(regs);
        }
      },
      testing::ExitedWithCode(process::exit_status::kPcStopped),
      "pc: the video BIOS ROM ran [0-9]+ instructions in all, its whole share of this run, and "
      "was stopped during interrupt 10h AX=4F0Ah at C000:0028");
}

// A repeated string instruction may take exactly what is left of the call's budget, and
// not one repetition more. Three instructions come before it (the handler's TEST and JNZ,
// and the MOV that sets CX), so a budget of 100 leaves it 97.
TEST_F(RomBiosTest, AStringInstructionMayTakeExactlyWhatIsLeftOfTheBudget) {
  const auto repeat = [](uint16_t times) {
    return option_rom({
        0xB9, static_cast<uint8_t>(times), static_cast<uint8_t>(times >> 8),  // MOV CX, times
        0xF3, 0xAC,                                                           // REP LODSB
        0xCF,                                                                 // IRET
    });
  };
  const struct {
    uint16_t times;
    int status;  // 0: the call returned with CX run down
    const char* message;
  } cases[] = {
      {97, 0, ""},
      {98, process::exit_status::kPcStopped,
       "string instruction at C000:0028 would repeat 98 times, past one call's budget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times);
    const VideoConfig video = rom_config(repeat(c.times));
    EXPECT_EXIT(
        {
          start(video);
          machine().rom_bios()->set_instruction_budget(100);
          CpuRegisters regs;
          regs.eax = 0x0100;
          std::exit(call(regs).ecx == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(c.status), c.message);
  }
}

// When what is left of the run's share is exactly a call's budget, it is the run's share
// that the ROM ran out of.
TEST_F(RomBiosTest, TheRunsShareBindsWhenItEqualsACallsBudget) {
  const VideoConfig video = rom_config(option_rom({0xEB, 0xFE}));  // JMP $
  EXPECT_EXIT(
      {
        start(video);
        RomVideoBios& rom = *machine().rom_bios();
        rom.set_instruction_budget(5000);
        rom.set_run_instruction_budget(rom.instructions() + 5000);
        CpuRegisters regs;
        regs.eax = 0x0200;
        call(regs);
        std::exit(0);
      },
      testing::ExitedWithCode(process::exit_status::kPcStopped),
      "pc: the video BIOS ROM ran [0-9]+ instructions in all, its whole share of this run, and "
      "was stopped during interrupt 10h AX=0200h");
}

// What the ROM writes to its debug port is kept up to a limit and counted beyond it.
TEST_F(RomBiosTest, TheDebugLogKeepsItsFirstPartAndCountsTheRest) {
  boot(option_rom({
      0xBA, 0x02, 0x04,  // MOV DX, 0402h
      0xB0, 0x2A,        // MOV AL, '*'
      0xB9, 0x00, 0x80,  // MOV CX, 8000h
      0xEE,              // OUT DX, AL
      0xE2, 0xFD,        // LOOP back to the OUT
      0xCF,              // IRET
  }));
  CpuRegisters regs;
  regs.eax = 0x0100;
  for (int i = 0; i < 3; ++i) call(regs);  // 3 x 32 KiB
  const std::string log = machine().rom_bios()->debug_log();
  EXPECT_EQ(log.substr(0, rom_bios::kDebugLogLimit), std::string(rom_bios::kDebugLogLimit, '*'));
  EXPECT_EQ(log.substr(rom_bios::kDebugLogLimit), "\n[32768 more bytes not kept]\n");
}

// The real VGA BIOS boots the card into text mode on its own vector in its own ROM.
TEST_F(RomBiosTest, RealRomBootsIntoTextMode) {
  SKIP_WITHOUT_ROM_BIOS(true);
  VideoConfig video;
  video.bios = VideoBiosChoice::rom_image(romtest::kVgaRom);
  start(video);
  ASSERT_NE(machine().rom_bios(), nullptr);
  EXPECT_FALSE(machine().rom_bios()->debug_log().empty());
  EXPECT_EQ(get16(machine().memory().low_memory() + 0x10 * 4 + 2), 0xC000);
  EXPECT_TRUE(card().console());
  EXPECT_EQ(changes_, std::vector<bool>{});
  const CpuRegisters mode = int10(0x0F00);
  EXPECT_EQ(mode.al(), 0x03);
  EXPECT_EQ(mode.ah(), 80);
}

#endif  // LIGHTNING_HAVE_X86EMU

}  // namespace
}  // namespace pc::test
