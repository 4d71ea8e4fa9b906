// FAULT.EXE, for the extender's tests: a DOS program that takes what a program holds (a
// DOS memory block, a file with a line pending, VGA mode 13h) and then runs an invalid
// opcode. The extender must end it in text mode with the exception's line, give all of it
// back and leave DOS able to run the next command.
#include "dos/dos.h"
#include "extender/program.h"

int extender_program(void) {
  HostRegisters regs = {};
  HostSegments segs = {};
  regs.eax = 0x0100;  // a DOS memory block of 1 KiB
  regs.ebx = 64;
  dos_int386x(0x31, &regs, &segs);
  DosFile* file = dos_fopen("fault.txt", "w");
  dos_fprintf(file, "pending when the program faults\n");
  regs = HostRegisters{};
  regs.eax = 0x0013;  // VGA mode 13h
  dos_int386x(0x10, &regs, &segs);
  __builtin_trap();
}
