// LIGHTNIN.EXE: the lightning demo on DOS, behind the extender.
#include "demo/run.h"
#include "extender/real_mode.h"

int extender_program(void) { return demo_main(); }
