// The program's start and its doors back to real mode: _start takes the boot record from
// the stub, the runtime stands up around the program's main, and every real-mode call is
// a far call into the stub.
#include "extender/real_mode.h"

#include <stdarg.h>
#include <string.h>

#include "crt/format.h"
#include "extender/runtime.h"
#include "process/exit_status.h"

static ExtenderBoot* ext_boot_record;

ExtenderBoot* ext_boot(void) { return ext_boot_record; }

static void ext_call(uint32_t kind, dpmi::RealModeCall* call) {
  __asm__ volatile("lcall *%0"
                   :
                   : "m"(ext_boot_record->real_mode_call), "a"(kind), "d"(call)
                   : "memory", "cc");
}

void ext_interrupt(uint8_t vector, dpmi::RealModeCall* call) { ext_call(vector, call); }

void ext_procedure(dpmi::RealModeCall* call) { ext_call(kCallProcedure, call); }

void ext_leave(int status) {
  __asm__ volatile("lcall *%0" : : "m"(ext_boot_record->leave), "a"(status) : "memory");
  __builtin_unreachable();
}

void ext_stop(const char* format, ...) {
  dpmi::RealModeCall mode = {};
  mode.eax = 0x0003;  // text mode 3, so the line is seen
  ext_interrupt(0x10, &mode);
  char line[256] = "extender: ";
  const uint32_t prefix = static_cast<uint32_t>(strlen(line));
  va_list args;
  va_start(args, format);
  uint32_t length =
      prefix + crt_vformat_into(line + prefix, sizeof line - prefix - 2, format, args);
  va_end(args);
  if (length > sizeof line - 3) length = sizeof line - 3;
  line[length++] = '\r';
  line[length++] = '\n';
  runtime_write_raw(2, line, length);
  ext_leave(process::exit_status::kPcStopped);
}

// The stub far-calls here with EAX the boot record's address, on the program's stack.
extern "C" int extender_start(ExtenderBoot* boot) {
  ext_boot_record = boot;
  // The FPU as the PC computes doubles: 53-bit precision, rounding to nearest, every
  // exception masked.
  const uint16_t control = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(control));
  runtime_start();
  const int status = extender_program();
  runtime_finish();
  return status & 0xFF;
}

extern "C" __attribute__((naked, section(".text.start"))) void _start(void) {
  __asm__(
      "cld\n\t"
      "pushl %eax\n\t"
      "call extender_start\n\t"
      "addl $4, %esp\n\t"
      "lret");
}
