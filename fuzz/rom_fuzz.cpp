// libFuzzer target: the ROM video BIOS runner fed with option ROM images made from the
// input: a valid header, an initialisation that installs the interrupt 10h handler, the
// handler's code and data from the input, and the checksum. Interrupt 10h is then raised
// with registers from the input, and the display module asks the ROM what it offers.
//
// A ROM may fault, halt or run away: the PC then stops with its message, which here ends
// the input (the stop is thrown back to the harness). Found and fatal: a fault or
// sanitizer report in the runner, a debug log past its limit, and a stop with no message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "pc/machine.h"
#include "pc/rom_video_bios.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

namespace {

// The PC's stop, carried back to the harness with its message.
struct PcStopped {
  std::string message;
};

// The initialisation: installs C000:0020h as interrupt 10h and returns.
constexpr uint8_t kInit[] = {
    0x31, 0xDB,                          // XOR BX, BX
    0x8E, 0xDB,                          // MOV DS, BX
    0xC7, 0x06, 0x40, 0x00, 0x20, 0x00,  // MOV WORD [0040h], 0020h
    0x8C, 0x0E, 0x42, 0x00,              // MOV [0042h], CS
    0xCB,                                // RETF
};
// The handler returns at once for AH=00h (the mode set the PC makes after starting the
// ROM, and the program's text mode 3); every other call runs the input's code.
constexpr uint8_t kHandlerPrologue[] = {
    0x84, 0xE4,  // TEST AH, AH
    0x75, 0x01,  // JNZ +1
    0xCF,        // IRET
};
constexpr size_t kHandler = 0x20;
// Small budgets keep each input short; the whole-run one is what a looping ROM meets.
constexpr uint64_t kCallBudget = 20'000;
constexpr uint64_t kRunBudget = 100'000;

std::vector<uint8_t> option_rom(fuzz::Answers& in) {
  const size_t blocks = 1 + (in.byte() & 15);  // 512 bytes to 8 KiB
  std::vector<uint8_t> rom(blocks * 512, 0);
  rom[0] = 0x55, rom[1] = 0xAA, rom[2] = static_cast<uint8_t>(blocks);
  std::memcpy(rom.data() + 3, kInit, sizeof kInit);
  std::memcpy(rom.data() + kHandler, kHandlerPrologue, sizeof kHandlerPrologue);
  const size_t code = kHandler + sizeof kHandlerPrologue;
  in.bytes(rom.data() + code, rom.size() - 1 - code);
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < rom.size(); ++i) sum = static_cast<uint8_t>(sum + rom[i]);
  rom.back() = static_cast<uint8_t>(-sum);
  return rom;
}

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "lightning fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

void fuzz::on_pc_stop(const char* message) { throw PcStopped{message}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Workspace& space = fuzz::workspace();
  fuzz::empty_output();
  fuzz::Answers in(data, size);
  pc::CpuRegisters calls[3];
  for (pc::CpuRegisters& r : calls) {
    r.eax = in.word(), r.ebx = in.word(), r.ecx = in.word(), r.edx = in.word();
    r.es = 0x9000, r.edi = in.word() & 0x0FFF;
    r.ss = pc::kDpmiHostStackSegment, r.esp = pc::kDpmiHostStackPointer;
  }
  const std::vector<uint8_t> rom = option_rom(in);

  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  config.video.bios = pc::VideoBiosChoice::rom_image(fuzz::memory_file(rom.data(), rom.size()));
  config.stdout_fd = space.output_fd;
  config.stderr_fd = space.output_fd;
  std::unique_ptr<pc::Machine> machine;
  try {
    machine = std::make_unique<pc::Machine>(std::move(config));
  } catch (const PcStopped& stop) {
    std::fprintf(stderr, "the fixed initialisation stopped the PC: %s\n", stop.message.c_str());
    std::abort();
  }
  pc::RomVideoBios& bios = *machine->rom_bios();
  bios.set_instruction_budget(kCallBudget);
  bios.set_run_instruction_budget(bios.instructions() + kRunBudget);
  try {
    for (pc::CpuRegisters& r : calls) machine->run_real_mode(0x10, r);
    vbe_open();
    vbe_print_modes();
    vbe_find_mode(320, 240, 16);
    vbe_close();
  } catch (const PcStopped& stop) {
    check(!stop.message.empty(), "the PC stopped with no message");
    // Running one input again (fuzz_rom FILE), LIGHTNING_FUZZ_VERBOSE=1 shows how it ended.
    if (std::getenv("LIGHTNING_FUZZ_VERBOSE"))
      std::fprintf(stderr, "pc: %s\n", stop.message.c_str());
  }
  check(bios.debug_log().size() <= pc::rom_bios::kDebugLogLimit + 64,
        "the ROM's debug log grew past its limit");
  return 0;
}
