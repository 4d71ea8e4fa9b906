// The emulated PC assembled from its configuration, its interrupt tables, and the one
// machine that is current for the seam.
#include "pc/machine.h"

#include "pc/rom_video_bios.h"
#include "process/ending_signals.h"
#include "process/fatal.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;

// A PC that stops gives its front-end's terminal or window back first.
void detach_current_front_end() {
  if (current_machine != nullptr) current_machine->detach_front_end();
}
}  // namespace

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
  if (current_machine != nullptr) {
    process::fatal("a second machine was built while another is running: one PC at a time");
  }
  current_machine = this;
  process::set_before_fatal(detach_current_front_end);
  // A file growing past the limit on file sizes (the PC's memory files count) fails with
  // EFBIG, reported where it happens, instead of ending the process without a word.
  process::ignore_file_size_limit_signals();

  memory_ = std::make_unique<FlatMemory>();
  switch (config_.clock) {
    case ClockKind::real:
      clock_ = std::make_unique<RealClock>();
      break;
    case ClockKind::virtual_time:
      clock_ = std::make_unique<VirtualClock>();
      break;
    case ClockKind::virtual_then_real:
      clock_ = std::make_unique<VirtualThenRealClock>();
      break;
  }
  trace_.enabled = config_.trace;
  runtime_ = std::make_unique<Runtime>(config_.stdout_fd, config_.stderr_fd);
  dpmi_ = std::make_unique<DpmiHost>(
      *memory_, [this](uint8_t vector, CpuRegisters& regs, const CpuRegisters& traced_in) {
        run_real_mode(vector, regs, traced_in);
      });
  for (uint16_t function : config_.refused_dpmi_functions) dpmi_->refuse(function);
  front_end_ = config_.front_end ? std::move(config_.front_end) : std::make_unique<NullFrontEnd>();
  keyboard_ = std::make_unique<Keyboard>(&front_end_->keys());

  for (int v = 0; v < 256; ++v) {
    const auto vector = static_cast<uint8_t>(v);
    protected_[v] = [this, vector](CpuRegisters& regs) { reflect(vector, regs); };
  }
  protected_[0x31] = [this](CpuRegisters& regs) { dpmi_->handle(regs); };

  card_ = std::make_unique<VideoCard>(*memory_, io_, config_.video.physical_base,
                                      config_.video.memory_size);
  card_->set_display_listener([this](bool text_mode) { front_end_->display_changed(text_mode); });
  if (config_.video.bios.builtin()) {
    bios_ = std::make_unique<BuiltinVideoBios>(*memory_, io_, config_.video);
  } else {
    auto rom = std::make_unique<RomVideoBios>(*memory_, io_, card_->memory(),
                                              config_.video.bios.rom_image_path());
    rom_bios_ = rom.get();
    bios_ = std::move(rom);
  }
  real_mode_[0x10] = [this](CpuRegisters& regs) { bios_->handle(regs); };

  front_end_->attach(*this);
  attached_ = true;
}

Machine::~Machine() {
  finish(0);
  current_machine = nullptr;
  process::set_before_fatal(nullptr);
}

Machine& Machine::current() {
  if (current_machine == nullptr) {
    process::fatal("the program called its environment, but no machine is running");
  }
  return *current_machine;
}

Machine* Machine::current_or_null() { return current_machine; }

void Machine::set_protected_handler(uint8_t vector, InterruptHandler handler) {
  protected_[vector] = std::move(handler);
}

void Machine::set_real_mode_handler(uint8_t vector, InterruptHandler handler) {
  real_mode_[vector] = std::move(handler);
}

void Machine::raise(uint8_t vector, CpuRegisters& regs) {
  // Opened before the handler runs, so real-mode calls the handler makes are traced between this
  // entry's begin and end.
  const size_t slot = trace_.begin(TraceEntry::Kind::program, vector, regs);
  // A copy, so a handler may replace itself while it runs.
  if (const InterruptHandler handler = protected_[vector]) handler(regs);
  trace_.end(slot, regs);
}

void Machine::run_real_mode(uint8_t vector, CpuRegisters& regs) {
  const CpuRegisters in = regs;
  run_real_mode(vector, regs, in);
}

void Machine::run_real_mode(uint8_t vector, CpuRegisters& regs, const CpuRegisters& traced_in) {
  const size_t slot = trace_.begin(TraceEntry::Kind::real_mode, vector, traced_in);
  call_real_mode(vector, regs);
  trace_.end(slot, regs);
}

void Machine::call_real_mode(uint8_t vector, CpuRegisters& regs) {
  if (const InterruptHandler handler = real_mode_[vector]) handler(regs);
}

// A protected-mode interrupt the host passes down to real mode: the general registers and
// flags travel both ways; real-mode segments start at zero, on the host's stack.
void Machine::reflect(uint8_t vector, CpuRegisters& regs) {
  CpuRegisters real_mode;
  real_mode.eax = regs.eax, real_mode.ebx = regs.ebx, real_mode.ecx = regs.ecx;
  real_mode.edx = regs.edx, real_mode.esi = regs.esi, real_mode.edi = regs.edi;
  real_mode.ebp = regs.ebp, real_mode.flags = regs.flags;
  real_mode.ss = kDpmiHostStackSegment;
  real_mode.esp = kDpmiHostStackPointer;
  call_real_mode(vector, real_mode);
  regs.eax = real_mode.eax, regs.ebx = real_mode.ebx, regs.ecx = real_mode.ecx;
  regs.edx = real_mode.edx, regs.esi = real_mode.esi, regs.edi = real_mode.edi;
  regs.ebp = real_mode.ebp, regs.flags = real_mode.flags;
}

int Machine::finish(int status) {
  if (!finished_) {
    // Set before the teardown so that a repeated call only returns its status: after finish(3),
    // the destructor's finish(0) does nothing.
    finished_ = true;
    detach_front_end();
    runtime_->finish();
  }
  return status;
}

void Machine::detach_front_end() {
  if (attached_) {
    // Cleared before the call, so re-entry from detach() cannot detach twice.
    attached_ = false;
    front_end_->detach();
  }
}

}  // namespace pc
