// Prints what the PC's video BIOS reports about itself and its modes, on standard output.
// Takes no options and ignores its command line.
#include "apps/diagnostic.h"
#include "vbe/diagnostics.h"

int main() { return run_diagnostic("vbeinfo", "vbeinfo", vbe_print_modes); }
