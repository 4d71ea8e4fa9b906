// The extender's doors, as the runtime sees them: the boot record the stub hands over,
// real-mode calls (software interrupts and far procedures, run with interrupts on), and
// the way out to DOS. Everything the program does outside protected mode goes through
// here.
#pragma once

#include <stdint.h>

#include "dpmi/dpmi.h"
#include "extender/boot.h"

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

ExtenderBoot* ext_boot(void);

// Runs software interrupt `vector` in real mode on `call`'s registers; SS:SP zero lends the
// stub's stack. The registers and flags come back in `call`.
void ext_interrupt(uint8_t vector, dpmi::RealModeCall* call);

// A far call to `call`'s CS:IP in real mode, which returns with RETF.
void ext_procedure(dpmi::RealModeCall* call);

[[noreturn]] void ext_leave(int status);

// Stops the program: text mode 3, "extender: " and the message on standard error, and
// the PC's exit status for a stopped program (process/exit_status.h), everything the stub took
// given back.
[[noreturn]] void ext_stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's main, which each DOS program defines; its result is the exit status.
int extender_program(void);
