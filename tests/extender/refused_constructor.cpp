// A module record with a dynamic initialiser: a static constructor, which DOS never runs.
#include "extender/program.h"

static volatile int seed = 3;
static int record = seed;

int extender_program(void) { return record; }
