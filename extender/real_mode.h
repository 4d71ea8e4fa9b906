// The extender's doors, as the runtime sees them: the boot record the stub handed over,
// real-mode calls (software interrupts and far procedures, run with interrupts on), DOS's
// write through the transfer buffer, and the ways out to DOS. Everything the program does
// outside protected mode goes through here.
#pragma once

#include <stdint.h>

#include "dpmi/dpmi.h"
#include "extender/boot.h"

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

// The record the stub handed the program's start, kept for the doors.
void extender_set_boot(ExtenderBoot* boot);
ExtenderBoot* extender_boot(void);

// The runtime's buffer for DOS in conventional memory (the boot record's transfer_segment,
// transfer_size bytes), which DOS reads and writes at DS:0 of the calls that take one.
inline uint8_t* extender_transfer_buffer(void) {
  return reinterpret_cast<uint8_t*>(uint32_t{extender_boot()->transfer_segment} * 16);
}

// Runs software interrupt `vector` in real mode on `call`'s registers; SS:SP zero lends the
// stub's stack. The registers and flags come back in `call`.
void extender_interrupt(uint8_t vector, dpmi::RealModeCall* call);

// A far call to `call`'s CS:IP in real mode, which returns with RETF.
void extender_procedure(dpmi::RealModeCall* call);

// Hands `count` bytes to DOS handle `handle` at once, through the transfer buffer: false
// when DOS failed or wrote less, with DOS's error code in `*dos_error` when it is given
// (for a write that wrote less, 27h: the disk is full).
bool extender_write_raw(int32_t handle, const char* bytes, uint32_t count,
                        uint32_t* dos_error = nullptr);

[[noreturn]] void extender_leave(int status);

// Stops the program: text mode 3, "extender: " and the message on standard error, and
// the PC's exit status for a stopped program (process/exit_status.h), everything the stub
// took given back.
[[noreturn]] void extender_stop(const char* format, ...) __attribute__((format(printf, 1, 2)));
