// A call of a function that nothing defines.
#include "extender/program.h"

extern "C" int nowhere(void);

int extender_program(void) { return nowhere(); }
