// The emulated PC as a whole: it owns the flat memory, the DPMI host, the I/O bus, the
// video card and BIOS, the keyboard, the clock, the runtime's streams, the trace and the
// interrupt tables, and is built from a configuration. One machine is current at a time;
// the seam (dos/dos.h) talks to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dpmi_host.h"
#include "pc/flat_memory.h"
#include "pc/front_end.h"
#include "pc/io_bus.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/trace.h"
#include "pc/video_bios.h"
#include "pc/video_card.h"

namespace pc {

class RomVideoBios;

// The machine's time: real, virtual, or virtual until the clock is told to go live.
enum class ClockKind { real, virtual_time, virtual_then_real };

struct MachineConfig {
  ClockKind clock = ClockKind::real;
  std::unique_ptr<FrontEnd> front_end;  // null: a NullFrontEnd
  bool trace = false;
  std::vector<uint16_t> refused_dpmi_functions;  // answered with their standard error
  VideoConfig video;
  int stdout_fd = 1;
  int stderr_fd = 2;
};

using InterruptHandler = std::function<void(CpuRegisters&)>;

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();  // finish() if not done; no longer current
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine& current();  // the PC stops with a clear message when there is none
  static Machine* current_or_null();

  FlatMemory& memory() { return *memory_; }
  IoBus& io() { return io_; }
  Clock& clock() { return *clock_; }
  Trace& trace() { return trace_; }
  Runtime& runtime() { return *runtime_; }
  DpmiHost& dpmi() { return *dpmi_; }
  Keyboard& keyboard() { return *keyboard_; }
  FrontEnd& front_end() { return *front_end_; }
  VideoCard& card() { return *card_; }
  VideoBios& video_bios() { return *bios_; }
  // The ROM image's BIOS when the configuration names one; null with the built-in BIOS.
  RomVideoBios* rom_bios() { return rom_bios_; }

  // Interrupts the program raises (dos_int386x). By default 31h is the DPMI host and every
  // other vector is reflected to the real-mode table with the general registers and flags
  // (real-mode segment registers zero). A test may install its own and chain to these.
  void set_protected_handler(uint8_t vector, InterruptHandler handler);
  const InterruptHandler& protected_handler(uint8_t vector) const { return protected_[vector]; }
  // Real-mode interrupts, run by the host (DPMI 0300h) or reflected; 10h is the video BIOS.
  // A vector without a handler returns at once with the registers unchanged.
  void set_real_mode_handler(uint8_t vector, InterruptHandler handler);
  const InterruptHandler& real_mode_handler(uint8_t vector) const { return real_mode_[vector]; }

  void raise(uint8_t vector, CpuRegisters& regs);          // from the program; traced
  void run_real_mode(uint8_t vector, CpuRegisters& regs);  // for the host; traced
  // The same, tracing `traced_in` as the registers going in: the host's 0300h records the
  // call structure as it arrived, before it lends the interrupt a stack.
  void run_real_mode(uint8_t vector, CpuRegisters& regs, const CpuRegisters& traced_in);

  // The process ends with `status`: the front-end gives back the terminal or window, then
  // standard output's pending bytes are written and open files flushed and closed.
  // Returns `status`, so an app ends with `return machine.finish(demo_main());`.
  int finish(int status);
  // The front-end gives back the terminal or window, once (finish() and a fatal stop).
  void detach_front_end();

 private:
  void reflect(uint8_t vector, CpuRegisters& regs);
  void call_real_mode(uint8_t vector, CpuRegisters& regs);

  MachineConfig config_;
  std::unique_ptr<FlatMemory> memory_;
  IoBus io_;
  std::unique_ptr<Clock> clock_;
  Trace trace_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<DpmiHost> dpmi_;
  std::unique_ptr<FrontEnd> front_end_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<VideoCard> card_;
  std::unique_ptr<VideoBios> bios_;   // the built-in one or a ROM image's
  RomVideoBios* rom_bios_ = nullptr;  // bios_ when it is a ROM image's
  std::array<InterruptHandler, 256> protected_{};
  std::array<InterruptHandler, 256> real_mode_{};
  bool attached_ = false;
  bool finished_ = false;
};

}  // namespace pc
