// VBEINFO.EXE: what the video BIOS reports about itself and its modes, on standard output.
#include "extender/real_mode.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

int extender_program(void) {
  vbe_open();
  vbe_print_modes();
  vbe_close();
  return 0;
}
