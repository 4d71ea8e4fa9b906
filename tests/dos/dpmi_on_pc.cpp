// DPMI.EXE's program natively, on the emulated PC, for the DOS tests to compare with.
#include "extender/program.h"
#include "pc/machine.h"

int main() {
  pc::Machine machine{pc::MachineConfig{}};
  return machine.finish(extender_program());
}
