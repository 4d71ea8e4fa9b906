// The extender's doors, as the runtime sees them: the boot record the stub hands over,
// real-mode calls (software interrupts and far procedures, run with interrupts on), and
// the way out to DOS. Everything the program does outside protected mode goes through
// here.
#pragma once

#include <stdint.h>

struct ExtenderFarPointer {
  uint32_t offset;
  uint16_t selector;
} __attribute__((packed));

// Laid out as stub.asm's `boot` structure.
struct ExtenderBoot {
  ExtenderFarPointer real_mode_call;  // EAX: a vector or kCallProcedure; EDX: a RealModeCall
  ExtenderFarPointer leave;           // EAX: the exit status; never returns
  uint16_t stub_segment;
  uint16_t wait_offset;  // far procedure in the stub's segment: waits ECX ticks of the PIT
  uint32_t load_address;
  uint32_t heap_start, heap_end;
  uint16_t transfer_segment, transfer_size;  // the runtime's buffer for DOS
  uint32_t gdt;                              // linear address of the descriptor table
  uint16_t psp_segment, reserved;
  uint16_t dos_blocks[16];  // segments of DOS memory the program holds: the stub frees them
} __attribute__((packed));
static_assert(sizeof(ExtenderBoot) == 72);

// DPMI's real-mode call structure, as the stub takes it.
struct RealModeCall {
  uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
} __attribute__((packed));
static_assert(sizeof(RealModeCall) == 50);

constexpr uint16_t kFlatCodeSelector = 0x08;
constexpr uint16_t kFlatDataSelector = 0x10;
constexpr uint16_t kFirstStubSelector = 0x18;  // the stub's own, up to kFirstBlockSelector
constexpr uint16_t kFirstBlockSelector = 0x30;
constexpr uint16_t kBlockDescriptors = 32;
constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;
// real_mode_call's EAX for a far call to the structure's CS:IP rather than an interrupt.
constexpr uint32_t kCallProcedure = 0x100;

ExtenderBoot* ext_boot(void);

// Runs software interrupt `vector` in real mode on `call`'s registers; SS:SP zero lends the
// stub's stack. The registers and flags come back in `call`.
void ext_interrupt(uint8_t vector, RealModeCall* call);

// A far call to `call`'s CS:IP in real mode, which returns with RETF.
void ext_procedure(RealModeCall* call);

[[noreturn]] void ext_leave(int status);

// Stops the program: text mode 3, "extender: " and the message on standard error, and
// the PC's exit status for a stopped program (process/exit_status.h), everything the stub took
// given back.
[[noreturn]] void ext_stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's main, which each DOS program defines; its result is the exit status.
int extender_program(void);
