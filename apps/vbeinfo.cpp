// Prints what the PC's video BIOS reports about itself and its modes, on standard output.
// Takes only the PC's options, and ignores the rest of its command line.
#include "apps/run_program.h"

int main(int argc, char** argv) {
  return apps::run_program(apps::kVbeinfo, argc, argv, apps::vbeinfo_main);
}
