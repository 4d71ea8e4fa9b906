// VBEINFO.EXE: what the video BIOS reports about itself and its modes, on standard output.
#include "apps/programs.h"
#include "extender/program.h"

int extender_program(void) { return apps::vbeinfo_main(); }
