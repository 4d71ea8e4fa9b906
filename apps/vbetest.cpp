// Fills the 320x240 16-bit mode with one colour until three keys are read, in the window
// or terminal. Takes no options and ignores its command line.
#include "apps/diagnostic.h"
#include "vbe/diagnostics.h"

int main() { return run_diagnostic("vbetest", "vbetest — three keys end", vbe_test_mode); }
