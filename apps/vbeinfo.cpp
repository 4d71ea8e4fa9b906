// Prints what the PC's video BIOS reports about itself and its modes, on standard output.
// Takes no options and ignores its command line.
#include "apps/run_program.h"

int main() { return apps::run_program(apps::kVbeinfo); }
