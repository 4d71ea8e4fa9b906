// A module record reached from position-independent code: through the global offset
// table, which the stub does not build.
#include "extender/program.h"

int shared_record = 5;

int extender_program(void) { return shared_record; }
