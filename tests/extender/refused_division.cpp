// A 64-bit division, which on i386 is a call to a runtime helper the DOS build has not.
#include <stdint.h>

#include "extender/program.h"

static volatile uint64_t dividend = 1000000000000u, divisor = 7;

int extender_program(void) { return static_cast<int>(dividend / divisor); }
