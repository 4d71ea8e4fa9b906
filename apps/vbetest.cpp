// Fills the 320x240 16-bit mode with one colour until three keys are read, in the window
// or terminal. Takes only the PC's options, and ignores the rest of its command line.
#include "apps/diagnostic.h"
#include "vbe/diagnostics.h"

int main(int argc, char** argv) {
  return run_diagnostic(apps::kVbetest, argc, argv, vbe_test_mode);
}
