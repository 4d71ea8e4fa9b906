// Prints what the PC's video BIOS reports about itself and its modes, on standard output.
// Takes only the PC's options, and ignores the rest of its command line.
#include "apps/diagnostic.h"
#include "vbe/diagnostics.h"

int main(int argc, char** argv) {
  return run_diagnostic(apps::kVbeinfo, argc, argv, vbe_print_modes);
}
