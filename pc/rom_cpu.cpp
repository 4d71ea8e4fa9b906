// The emulated CPU that runs a ROM: its memory and ports routed to the PC's, the system
// BIOS under the ROM, the guards on what it runs, and the budgeted run itself.
#include "pc/rom_cpu.h"

#include <setjmp.h>
#include <signal.h>

#include <cstring>

#include "pc/dpmi_host.h"
#include "pc/x86emu_library.h"
#include "process/fatal.h"

namespace pc {

namespace {

// A little system BIOS of our own in the CPU-private memory: the address the ROM's IRET or
// RETF returns to, where a HLT ends the run, and the handler of every vector the ROM did
// not install, which returns with the carry flag set in the caller's flags.
constexpr uint16_t kStubSegment = 0x0060;
constexpr uint16_t kStopOffset = 0x0000;
constexpr uint16_t kUnknownInterruptOffset = 0x0001;
constexpr uint8_t kStubCode[] = {
    0xF4,              // stop: HLT
    0x55,              // unknown interrupt: PUSH BP
    0x8B, 0xEC,        //   MOV BP, SP
    0x80, 0x4E, 0x06,  //   OR BYTE [BP+6], 1: the carry flag of the flags IRET pops
    0x01,              //
    0x5D,              //   POP BP
    0xCF,              //   IRET
};
constexpr uint32_t kUnknownInterrupt = uint32_t{kStubSegment} << 16 | kUnknownInterruptOffset;

// BIOS data the ROM may consult: the equipment word (80x25 colour display) and the size of
// conventional memory in KiB.
constexpr uint32_t kEquipmentWord = 0x410;
constexpr uint16_t kEquipmentColour80 = 0x0020;
constexpr uint32_t kMemorySizeWord = 0x413;
constexpr uint16_t kMemoryKiB = kConventionalEnd / 1024;

constexpr uint16_t kInitialFlags = 0x0002;  // interrupts off, as the system BIOS calls ROMs
constexpr uint16_t kTrapFlag = 0x0100;
constexpr uint8_t kDivideError = 0x00;
constexpr uint8_t kGeneralProtection = 0x0D;
// The CPU takes no instruction longer than this; a longer one raises a general
// protection fault. (The emulator would read prefixes without end, and overrun its own
// buffer for the instruction's text.)
constexpr int kLongestInstruction = 15;

bool is_prefix(uint8_t byte) {
  switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

// MOVS, CMPS, STOS, LODS, SCAS and INS, OUTS: the instructions a REP prefix repeats.
bool is_string_instruction(uint8_t opcode) {
  return (opcode >= 0xA4 && opcode <= 0xA7) || (opcode >= 0xAA && opcode <= 0xAF) ||
         (opcode >= 0x6C && opcode <= 0x6F);
}

// The emulator carries out some divisions on the host's own divider, which traps (SIGFPE)
// where the emulated CPU raises a divide error instead: AAM 0, and IDIV of the most
// negative dividend by -1. While the ROM runs, such a trap comes back here as that error.
sigjmp_buf* divide_trap = nullptr;

void on_host_divide_trap(int) { siglongjmp(*divide_trap, 1); }

const char* exception_name(uint8_t vector) {
  switch (vector) {
    case 0x00:
      return "divide error";
    case 0x06:
      return "invalid opcode";
    case 0x0D:
      return "general protection fault";
    default:
      return "exception";
  }
}

}  // namespace

struct RomCpu::Impl {
  Impl(FlatMemory& memory, IoBus& io, DeviceMemory& display, const std::string& image);
  ~Impl();

  // ---- memory ----
  uint8_t* locate(uint32_t address, uint32_t length, bool write) const;
  uint32_t read(uint32_t address, int width) const;
  void write(uint32_t address, uint32_t value, int width);
  void push16(uint16_t value);

  // ---- running ----
  void set_up_low_memory();
  void set_segment(sel_t* segment, uint16_t value) {
    cpu.x86emu_set_seg_register(emu, segment, value);
  }
  void enter(uint16_t segment, uint16_t offset, uint16_t flags);
  void run(const char* what);

  static unsigned on_memory(x86emu_t* emu, uint32_t address, uint32_t* value, unsigned type);
  static int on_interrupt(x86emu_t* emu, uint8_t vector, unsigned type);
  static int on_instruction(x86emu_t* emu);

  IoBus& io;
  uint8_t* low;      // the CPU-private first 64 KiB
  uint8_t* rom;      // the ROM area's writable alias
  uint8_t* display;  // the card's memory at its physical address
  uint32_t display_base, display_size;
  bool rom_writable = true;  // until the ROM is locked
  uint64_t budget = rom_cpu::kInstructionBudget;
  uint64_t run_budget = rom_cpu::kRunInstructionBudget;
  int fault = -1;            // the exception that stopped the last run
  uint64_t repetitions = 0;  // of a string instruction that would overrun the budget
  uint16_t fault_cs = 0;
  uint32_t fault_ip = 0;
  const X86emu& cpu;  // the library
  x86emu_t* emu = nullptr;
};

RomCpu::Impl::Impl(FlatMemory& memory, IoBus& io, DeviceMemory& display_memory,
                   const std::string& image)
    : io(io),
      low(memory.low_memory()),
      rom(memory.rom_for_writing()),
      display(display_memory.data()),
      display_base(display_memory.physical()),
      display_size(display_memory.size()),
      cpu(x86emu(image)) {
  // Default permissions for all memory here: a range given later that starts at 0 would
  // be ignored. The memory and port handler below decides what each access reaches.
  emu = cpu.x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  if (!emu) process::fatal("cannot create the emulated CPU for the video BIOS ROM");
  emu->_private = this;
  cpu.x86emu_set_memio_handler(emu, on_memory);
  cpu.x86emu_set_intr_handler(emu, on_interrupt);
  cpu.x86emu_set_code_handler(emu, on_instruction);
  set_up_low_memory();
}

RomCpu::Impl::~Impl() {
  if (emu) cpu.x86emu_done(emu);
}

void RomCpu::Impl::set_up_low_memory() {
  std::memset(low, 0, kLowMemorySize);
  for (uint32_t vector = 0; vector < 256; ++vector) {
    std::memcpy(low + vector * 4, &kUnknownInterrupt, 4);
  }
  std::memcpy(low + kStubSegment * 16, kStubCode, sizeof kStubCode);
  std::memcpy(low + kEquipmentWord, &kEquipmentColour80, 2);
  std::memcpy(low + kMemorySizeWord, &kMemoryKiB, 2);
}

// ---- memory --------------------------------------------------------------------------

// Where [address, address + length) lies in the PC, or null when it leaves one region or
// nothing decodes it (the ROM area once locked, for writes).
uint8_t* RomCpu::Impl::locate(uint32_t address, uint32_t length, bool write) const {
  const uint64_t end = uint64_t{address} + length;
  if (end <= kLowMemorySize) return low + address;
  if (address >= kConventionalStart && end <= kRomStart) return FlatMemory::at(address);
  if (address >= kRomStart && end <= kRomEnd) {
    if (!write) return FlatMemory::at(address);
    return rom_writable ? rom + (address - kRomStart) : nullptr;
  }
  if (address >= display_base && end <= uint64_t{display_base} + display_size) {
    return display + (address - display_base);
  }
  return nullptr;
}

uint32_t RomCpu::Impl::read(uint32_t address, int width) const {
  if (const uint8_t* at = locate(address, width, false)) {
    uint32_t value = 0;
    std::memcpy(&value, at, width);
    return value;
  }
  // Across a region's edge byte by byte; where nothing decodes, the bus reads all ones.
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    const uint8_t* at = locate(address + i, 1, false);
    value |= uint32_t{at ? *at : uint8_t{0xFF}} << (8 * i);
  }
  return value;
}

void RomCpu::Impl::write(uint32_t address, uint32_t value, int width) {
  if (uint8_t* at = locate(address, width, true)) {
    std::memcpy(at, &value, width);
    return;
  }
  for (int i = 0; i < width; ++i) {
    if (uint8_t* at = locate(address + i, 1, true)) *at = static_cast<uint8_t>(value >> (8 * i));
  }
}

void RomCpu::Impl::push16(uint16_t value) {
  const auto sp = static_cast<uint16_t>(emu->x86.R_SP - 2);
  emu->x86.R_ESP = sp;  // a 16-bit stack: the upper half of ESP stays zero
  write(uint32_t{emu->x86.R_SS} * 16 + sp, value, 2);
}

unsigned RomCpu::Impl::on_memory(x86emu_t* emu, uint32_t address, uint32_t* value, unsigned type) {
  Impl& self = *static_cast<Impl*>(emu->_private);
  const unsigned size = type & 0xFF;
  const int width = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  switch (type & ~0xFFu) {
    case X86EMU_MEMIO_I:
      *value = self.io.read(static_cast<uint16_t>(address), width);
      break;
    case X86EMU_MEMIO_O:
      self.io.write(static_cast<uint16_t>(address), *value, width);
      break;
    case X86EMU_MEMIO_W:
      self.write(address, *value, width);
      break;
    default:  // reads and instruction fetches
      *value = self.read(address, width);
      break;
  }
  return 0;
}

// ---- running -------------------------------------------------------------------------

// Software interrupts go through the ROM's own vector table; an exception stops the run.
int RomCpu::Impl::on_interrupt(x86emu_t* emu, uint8_t vector, unsigned type) {
  if ((type & 0xFF) != INTR_TYPE_FAULT) return 0;
  Impl& self = *static_cast<Impl*>(emu->_private);
  self.fault = vector;
  self.fault_cs = emu->x86.saved_cs;
  self.fault_ip = emu->x86.saved_eip;
  self.cpu.x86emu_stop(emu);
  return 1;
}

// Before each instruction: one longer than the CPU takes is its general protection fault,
// and a repeated string instruction counts each repetition against the budget, since the
// emulator runs all of them as one instruction.
int RomCpu::Impl::on_instruction(x86emu_t* emu) {
  Impl& self = *static_cast<Impl*>(emu->_private);
  auto& x = emu->x86;
  const bool code32 = (x.mode & _MODE_CODE32) != 0;
  bool address32 = (x.mode & _MODE_ADDR32) != 0;
  bool repeated = false;
  uint32_t ip = x.R_EIP;
  uint8_t opcode;
  for (int length = 0;; ++length) {
    if (length >= kLongestInstruction) {
      self.fault = kGeneralProtection;
      self.fault_cs = x.R_CS;
      self.fault_ip = x.R_EIP;
      return 1;
    }
    opcode = static_cast<uint8_t>(self.read(x.R_CS_BASE + ip, 1));
    if (!is_prefix(opcode)) break;
    if (opcode == 0x67) address32 = !address32;  // as the emulator takes it, each one toggling
    if (opcode == 0xF2 || opcode == 0xF3) repeated = true;
    ip = code32 ? ip + 1 : static_cast<uint16_t>(ip + 1);
  }
  if (repeated && is_string_instruction(opcode)) {
    const uint64_t count = address32 ? x.R_ECX : x.R_CX;
    if (x.R_TSC + count > emu->max_instr) {
      self.repetitions = count;
      return 1;
    }
  }
  return 0;
}

void RomCpu::Impl::enter(uint16_t segment, uint16_t offset, uint16_t flags) {
  set_segment(emu->x86.R_CS_SEL, segment);
  emu->x86.R_EIP = offset;
  emu->x86.R_EFLG = flags;
}

void RomCpu::Impl::run(const char* what) {
  fault = -1;
  repetitions = 0;
  emu->x86.mode &= ~_MODE_HALTED;
  // The limit counts from the CPU's start: this call's budget, or what is left of the
  // whole run's when that is less.
  const uint64_t start = emu->x86.R_TSC;
  const uint64_t left = start < run_budget ? run_budget - start : 0;
  const bool run_budget_binds = left <= budget;
  emu->max_instr = start + (run_budget_binds ? left : budget);
  volatile unsigned stopped = 0;
  sigjmp_buf trapped;
  struct sigaction catch_trap = {}, previous = {};
  catch_trap.sa_handler = on_host_divide_trap;
  sigemptyset(&catch_trap.sa_mask);
  if (sigsetjmp(trapped, 1) == 0) {
    divide_trap = &trapped;
    sigaction(SIGFPE, &catch_trap, &previous);
    stopped = cpu.x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
  } else {
    fault = kDivideError;
    fault_cs = emu->x86.saved_cs;
    fault_ip = emu->x86.saved_eip;
  }
  sigaction(SIGFPE, &previous, nullptr);
  divide_trap = nullptr;
  const uint16_t cs = emu->x86.R_CS;
  const uint32_t ip = emu->x86.R_EIP;
  if (fault >= 0) {
    process::fatal("the video BIOS ROM raised CPU exception %02Xh (%s) at %04X:%04X during %s",
                   fault, exception_name(static_cast<uint8_t>(fault)), fault_cs, fault_ip, what);
  }
  if (repetitions > 0) {
    process::fatal(
        "the video BIOS ROM's string instruction at %04X:%04X would repeat %llu times, past "
        "%s budget, during %s",
        cs, ip, static_cast<unsigned long long>(repetitions),
        run_budget_binds ? "its whole share of this run's" : "one call's", what);
  }
  if ((stopped & X86EMU_RUN_MAX_INSTR) && run_budget_binds) {
    process::fatal(
        "the video BIOS ROM ran %llu instructions in all, its whole share of this run, and was "
        "stopped during %s at %04X:%04X",
        static_cast<unsigned long long>(run_budget), what, cs, ip);
  }
  if (stopped & X86EMU_RUN_MAX_INSTR) {
    process::fatal(
        "the video BIOS ROM ran %llu instructions without returning from %s; stopped at "
        "%04X:%04X",
        static_cast<unsigned long long>(budget), what, cs, ip);
  }
  if (cs != kStubSegment || ip != kStopOffset + 1 || !(emu->x86.mode & _MODE_HALTED)) {
    process::fatal("the video BIOS ROM stopped at %04X:%04X during %s instead of returning", cs, ip,
                   what);
  }
}

// ---- the CPU -------------------------------------------------------------------------

RomCpu::RomCpu(FlatMemory& memory, IoBus& io, DeviceMemory& display, const std::string& image)
    : impl_(std::make_unique<Impl>(memory, io, display, image)) {}

RomCpu::~RomCpu() = default;

void RomCpu::far_call(uint16_t segment, uint16_t offset, uint16_t ax, const char* what) {
  Impl& self = *impl_;
  self.emu->x86.R_EAX = ax;
  self.set_segment(self.emu->x86.R_SS_SEL, kDpmiHostStackSegment);
  self.emu->x86.R_ESP = kDpmiHostStackPointer;
  self.push16(kStubSegment);
  self.push16(kStopOffset);
  self.enter(segment, offset, kInitialFlags);
  self.run(what);
}

void RomCpu::interrupt(uint8_t vector, CpuRegisters& regs, const char* what) {
  Impl& self = *impl_;
  auto& x = self.emu->x86;
  x.R_EAX = regs.eax, x.R_EBX = regs.ebx, x.R_ECX = regs.ecx, x.R_EDX = regs.edx;
  x.R_ESI = regs.esi, x.R_EDI = regs.edi, x.R_EBP = regs.ebp;
  x.R_ESP = static_cast<uint16_t>(regs.esp);
  self.set_segment(x.R_SS_SEL, regs.ss);
  self.set_segment(x.R_ES_SEL, regs.es);
  self.set_segment(x.R_DS_SEL, regs.ds);
  self.set_segment(x.R_FS_SEL, regs.fs);
  self.set_segment(x.R_GS_SEL, regs.gs);
  // As INT does: flags and the return address on the caller's stack, then through the
  // ROM's vector with interrupts and single-stepping off.
  self.push16(regs.flags);
  self.push16(kStubSegment);
  self.push16(kStopOffset);
  const uint32_t handler = self.read(uint32_t{vector} * 4, 4);
  self.enter(static_cast<uint16_t>(handler >> 16), static_cast<uint16_t>(handler),
             static_cast<uint16_t>(regs.flags & ~(kInterruptFlag | kTrapFlag)));
  self.run(what);

  regs.eax = x.R_EAX, regs.ebx = x.R_EBX, regs.ecx = x.R_ECX, regs.edx = x.R_EDX;
  regs.esi = x.R_ESI, regs.edi = x.R_EDI, regs.ebp = x.R_EBP;
  regs.es = x.R_ES, regs.ds = x.R_DS, regs.fs = x.R_FS, regs.gs = x.R_GS;
  regs.flags = static_cast<uint16_t>(x.R_FLG);
}

bool RomCpu::installed(uint8_t vector) const {
  return impl_->read(uint32_t{vector} * 4, 4) != kUnknownInterrupt;
}

void RomCpu::lock_rom() { impl_->rom_writable = false; }

uint64_t RomCpu::instructions() const { return impl_->emu->x86.R_TSC; }

void RomCpu::set_instruction_budget(uint64_t per_call) { impl_->budget = per_call; }

void RomCpu::set_run_instruction_budget(uint64_t whole_run) { impl_->run_budget = whole_run; }

}  // namespace pc
