// The program's main, which each DOS program defines (and DPMI.EXE's native twin calls):
// its result is the exit status.
#pragma once

int extender_program(void);
