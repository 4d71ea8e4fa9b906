// Fills the 320x240 16-bit mode with one colour until three keys are read, in the window
// or terminal. Takes no options and ignores its command line.
#include "apps/run_program.h"

int main() { return apps::run_program(apps::kVbetest); }
