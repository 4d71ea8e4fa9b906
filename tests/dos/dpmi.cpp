// DPMI.EXE, for the tests: asks the DPMI host for each function the program uses, refusals
// among them, and prints what came back: carry and error code, never an address. Built for
// DOS (behind the extender) and natively (on the emulated PC), so both hosts' answers can be
// held against each other line by line.
#include <string.h>

#include "dos/dos.h"
#include "extender/program.h"
#include "vbe/vbe.h"

namespace {

HostRegisters regs;
HostSegments segs;
RealModeCallBlock call;  // a module record: the flat space holds it on either PC

// One INT 31h request; "ok" or the refusal's code.
void ask(const char* what, uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
         uint32_t esi = 0, uint32_t edi = 0) {
  regs = HostRegisters{eax, ebx, ecx, edx, esi, edi, 0};
  segs = HostSegments{};
  segs.es = dos_data_selector();
  dos_int386x(0x31, &regs, &segs);
  if (regs.carry != 0) {
    dos_printf("%04x %s: carry %04x\n", static_cast<unsigned>(eax), what,
               static_cast<unsigned>(regs.eax & 0xFFFF));
  } else {
    dos_printf("%04x %s: ok\n", static_cast<unsigned>(eax), what);
  }
}

}  // namespace

int extender_program(void) {
  ask("of no paragraphs", 0x0100, 0);
  ask("of 64 paragraphs", 0x0100, 64);
  const uint16_t segment = static_cast<uint16_t>(regs.eax),
                 selector = static_cast<uint16_t>(regs.edx);
  ask("of all the paragraphs there are", 0x0100, 0xFFFF);
  dos_printf("the largest block is smaller: %s\n", (regs.ebx & 0xFFFF) < 0xFFFF ? "yes" : "no");

  // VBE's controller information into the block, by a simulated interrupt.
  memset(&call, 0, sizeof call);
  call.EAX = 0x4F00;
  call.ES = segment;
  memcpy(dos_flat(segment * 16u), "VBE2", 4);
  ask("with words to copy", 0x0300, 0x10, 1, 0, 0, dos_linear(&call));
  ask("of INT 10h 4F00h", 0x0300, 0x10, 0, 0, 0, dos_linear(&call));
  dos_printf("it answered %04x with %.4s\n", static_cast<unsigned>(call.EAX & 0xFFFF),
             static_cast<const char*>(dos_flat(segment * 16u)));

  ask("of that block", 0x0101, 0, 0, selector);
  ask("of it again", 0x0101, 0, 0, selector);
  ask("of the data selector", 0x0101, 0, 0, dos_data_selector());

  vbe_open();
  ModeInfoBlock mode;
  vbe_get_mode_info(vbe_find_mode(320, 240, 16), &mode);
  const uint32_t physical = mode.PhysBasePtr, size = vbe_total_memory();
  vbe_close();
  ask("below 1 MiB", 0x0800, 0x000A, 0, 0, 0, 0x1000);
  ask("of no bytes", 0x0800, physical >> 16, physical & 0xFFFF, 0, 0, 0);
  ask("of the frame buffer", 0x0800, physical >> 16, physical & 0xFFFF, 0, size >> 16,
      size & 0xFFFF);
  const uint32_t linear = (regs.ebx & 0xFFFF) << 16 | (regs.ecx & 0xFFFF);
  ask("of it", 0x0801, linear >> 16, linear & 0xFFFF);
  ask("of it again", 0x0801, linear >> 16, linear & 0xFFFF);
  ask("of what no host has", 0x0500);
  return 0;
}
