// libFuzzer target: the display module, its two diagnostics and the demo's whole run on
// the virtual clock, against a video BIOS whose every VBE answer comes from the input
// (status words, the VbeInfoBlock with its far pointers, ModeInfoBlocks, the scan-line
// reply) and a DPMI host that refuses what the input says. The input may also place bytes
// in conventional memory and the ROM area, where a BIOS keeps its lists and strings.
//
// Input: a header (refusals, the demo's frames, data to place), then the BIOS's answers in
// the order the calls come; past the input's end every answer byte is 0.
//
// Found and fatal: a fault or sanitizer report, a PC stop (it aborts here),
// a key read the program was not given, a write past what the module says it mapped, and
// blocks, mappings or heap left held when nothing was refused that gives them back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "demo/run.h"
#include "dos/dos.h"
#include "fuzz/fuzz_pc.h"
#include "pc/machine.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

// The PC's stop, for this harness: every stop is a finding.
void fuzz::on_pc_stop(const char* message) {
  std::fprintf(stderr, "pc: %s\n", message);
  std::abort();
}

namespace {

constexpr uint16_t kRefusable[] = {dpmi::kAllocateDosMemory, dpmi::kFreeDosMemory,
                                   dpmi::kSimulateRealModeInterrupt, dpmi::kPhysicalAddressMapping,
                                   dpmi::kFreePhysicalAddressMapping};

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "lightning fuzz: %s\n", what);
    std::abort();
  }
}

uint32_t far_pointer(uint16_t segment, uint32_t offset) {
  return uint32_t{segment} << 16 | static_cast<uint16_t>(offset);
}

// 4F00h: the block as the input gives it; each of the five pointers whose bit is set in
// the next byte is redirected into the block itself, at the offset its low nine bits give.
void controller_info(fuzz::Answers& in, pc::CpuRegisters& r) {
  uint8_t* block = pc::Machine::current().memory().real_mode_pointer(r.es * 16u + r.di(), 512);
  r.set_ax(in.word());
  const uint8_t redirect = in.byte();
  if (block == nullptr) return;
  in.bytes(block, 512);
  const size_t pointers[] = {6, 14, 22, 26, 30};
  for (int i = 0; i < 5; ++i) {
    if (!(redirect & (1 << i))) continue;
    uint32_t raw;
    std::memcpy(&raw, block + pointers[i], 4);
    const uint32_t into = far_pointer(r.es, r.di() + (raw & 0x1FF));
    std::memcpy(block + pointers[i], &into, 4);
  }
}

void mode_info(fuzz::Answers& in, pc::CpuRegisters& r) {
  uint8_t* block = pc::Machine::current().memory().real_mode_pointer(r.es * 16u + r.di(), 256);
  r.set_ax(in.word());
  if (block != nullptr) in.bytes(block, 256);
}

void vbe_function(fuzz::Answers& in, pc::CpuRegisters& r) {
  switch (r.al()) {
    case 0x00:
      controller_info(in, r);
      break;
    case 0x01:
      mode_info(in, r);
      break;
    case 0x06:
      r.set_ax(in.word());
      r.set_bx(in.word());
      r.set_cx(in.word());
      break;
    default:
      r.set_ax(in.word());
      break;
  }
}

constexpr uint8_t kNoRedirection = 0;

// For a seed: what the built-in BIOS answered, put down as vbe_function reads it.
void record_answer(fuzz::Answers& tape, uint8_t function, const pc::CpuRegisters& r) {
  tape.record_word(r.ax());
  const uint32_t block = r.es * 16u + r.di();
  pc::FlatMemory& memory = pc::Machine::current().memory();
  switch (function) {
    case 0x00:
      tape.record(&kNoRedirection, 1);
      if (const uint8_t* at = memory.real_mode_pointer(block, 512)) tape.record(at, 512);
      break;
    case 0x01:
      if (const uint8_t* at = memory.real_mode_pointer(block, 256)) tape.record(at, 256);
      break;
    case 0x06:
      tape.record_word(r.bx());
      tape.record_word(r.cx());
      break;
    default:
      break;
  }
}

// Bytes the input places where a BIOS keeps its data: each a 20-bit address, a length and
// the bytes, into conventional memory or the ROM area (the first 64 KiB is not the
// program's, and nothing of it is read).
void place_data(fuzz::Answers& in, pc::Machine& machine) {
  const int count = in.byte() & 3;
  for (int i = 0; i < count; ++i) {
    uint32_t at = (in.word() | uint32_t{in.byte()} << 16) & 0xFFFFF;
    const size_t length = in.byte();
    for (size_t k = 0; k < length; ++k, ++at) {
      const uint8_t value = in.byte();
      if (at >= pc::kConventionalStart && at < pc::kConventionalEnd) {
        *pc::FlatMemory::at(at) = value;
      } else if (at >= pc::kRomStart && at < pc::kRomEnd) {
        machine.memory().rom_for_writing()[at - pc::kRomStart] = value;
      }
    }
  }
}

}  // namespace

// One run of the harness over `in`, on a PC with `video` (its built-in BIOS answers the
// standard mode set, and every VBE call when a seed is being recorded).
void fuzz::run_harness(fuzz::Answers& in, const pc::VideoConfig& video) {
  fuzz::Workspace& space = fuzz::workspace();
  fuzz::empty_output();
  const uint8_t refusals = in.byte();
  const uint8_t plan = in.byte();

  auto front_end = std::make_unique<fuzz::HarnessFrontEnd>();
  fuzz::HarnessKeys& keys = front_end->harness_keys();
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  config.front_end = std::move(front_end);
  config.video = video;
  config.stdout_fd = space.output_fd;
  config.stderr_fd = space.output_fd;
  for (int i = 0; i < 5; ++i) {
    if (refusals & (1 << i)) config.refused_dpmi_functions.push_back(kRefusable[i]);
  }
  // Nothing refused that gives back what the program took: it must give all back.
  const bool gives_back = !(refusals & 0x12);
  pc::Machine machine(std::move(config));
  const pc::InterruptHandler builtin = machine.real_mode_handler(0x10);
  machine.set_real_mode_handler(0x10, [&in, builtin](pc::CpuRegisters& r) {
    if (r.ah() != 0x4F) {
      builtin(r);  // the standard mode set: text mode 3 on the card
    } else if (in.recording()) {
      const uint8_t function = r.al();
      builtin(r);
      record_answer(in, function, r);
    } else {
      vbe_function(in, r);
    }
  });
  place_data(in, machine);

  if (plan & 1) {  // the module's operations, the report and the fill test on one open
    vbe_open();
    VbeInfoBlock info;
    vbe_copy_controller_info(&info);
    (void)vbe_is_version2();
    (void)vbe_dac_switchable();
    vbe_print_modes();
    const uint16_t found = vbe_find_mode(320, 240, 16);
    (void)vbe_mode_has_lfb(found);
    const uint16_t mode = in.word();
    const uint8_t flags = in.byte();
    ModeInfoBlock mode_block;
    vbe_get_mode_info(mode, &mode_block);
    vbe_set_mode(mode, flags & 1, flags & 2);
    const uint32_t mapped = vbe_map_frame_buffer(mode);
    // What the module answers is writable, all of display memory as the BIOS reports it.
    if (mapped != 0 && mapped != 0xA0000) {
      std::memset(dos_flat(mapped), 0x5A, vbe_total_memory());
    }
    vbe_set_bank(static_cast<int16_t>(in.word()));
    vbe_set_display_start(static_cast<int16_t>(in.word()), static_cast<int16_t>(in.word()));
    vbe_set_scan_line(static_cast<int16_t>(in.word()));
    (void)vbe_get_scan_line_max();
    vbe_set_dac_width(in.byte());
    keys.give_now(3);
    vbe_test_mode();
    keys.give_now(0);
    vbe_set_mode(3, 0, 1);
    vbe_close();
    if (gives_back) check(machine.dpmi().holds_nothing(), "the module held blocks or mappings");
  }
  if (plan & 2) {  // the demo's run, with a key after 0 to 3 frames
    keys.give_after_waits((plan >> 2) & 3);
    const fuzz::InWorkspace in_workspace;  // for log.txt
    demo_main();
    if (gives_back) check(machine.dpmi().holds_nothing(), "the run held blocks or mappings");
    check(machine.memory().heap_blocks() == 0, "the run held heap blocks");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Answers in(data, size);
  fuzz::run_harness(in, pc::VideoConfig{});
  return 0;
}
