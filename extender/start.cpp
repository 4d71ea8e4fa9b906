// The program's start: _start takes the boot record from the stub, and the runtime stands
// up around the program's main.
#include "extender/program.h"
#include "extender/real_mode.h"
#include "extender/runtime.h"

// The stub far-calls here with EAX the boot record's address, on the program's stack.
extern "C" int extender_start(ExtenderBoot* boot) {
  extender_set_boot(boot);
  // The FPU as the PC computes doubles: 53-bit precision, rounding to nearest, every
  // exception masked.
  const uint16_t control = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(control));
  extender_runtime_start();
  const int status = extender_runtime_finish(extender_program());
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
