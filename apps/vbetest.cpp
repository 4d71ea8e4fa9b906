// Fills the 320x240 16-bit mode with one colour until three keys are read, in the window
// or terminal. Takes only the PC's options, and ignores the rest of its command line.
#include "apps/run_program.h"

int main(int argc, char** argv) {
  return apps::run_program(apps::kVbetest, argc, argv, apps::vbetest_main);
}
