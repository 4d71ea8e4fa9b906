// VBETEST.EXE: fills the 320x240 16-bit mode with one colour until three keys are read;
// status 1 when the test ended on a failure it reported.
#include "apps/programs.h"
#include "extender/program.h"

int extender_program(void) { return apps::vbetest_main(); }
