// LIGHTNIN.EXE: the lightning demo on DOS, behind the extender.
#include "demo/run.h"
#include "extender/program.h"

int extender_program(void) { return demo_main(); }
