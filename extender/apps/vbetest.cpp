// VBETEST.EXE: fills the 320x240 16-bit mode with one colour until three keys are read;
// status 1 when the test ended on a failure it reported.
#include "extender/real_mode.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

int extender_program(void) {
  vbe_open();
  const int ran = vbe_test_mode();
  vbe_close();
  return ran ? 0 : 1;
}
