// HANDLERS.EXE, for the extender's tests: raises INT 23h (Ctrl-Break's) and INT 24h (a
// critical error's) as DOS raises them, and says what came back. The extender's handlers
// ignore the break and fail the call, so the program goes on to its own end.
#include "dos/dos.h"
#include "extender/program.h"

int extender_program(void) {
  HostRegisters regs = {};
  HostSegments segs = {};
  dos_int386x(0x23, &regs, &segs);
  dos_printf("break ignored\n");
  regs = HostRegisters{};
  regs.eax = 0x1A00;  // a write error on drive A:
  regs.edi = 0x0002;  // drive not ready
  dos_int386x(0x24, &regs, &segs);
  dos_printf("critical error answered %u\n", static_cast<unsigned>(regs.eax & 0xFF));
  return 0;
}
