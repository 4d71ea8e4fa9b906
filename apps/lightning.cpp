// The lightning demo on the emulated PC, shown by the front-end its options pick. The
// options are the PC's: like the DOS program it is, the demo takes none and ignores its
// command line.
#include "apps/run_program.h"

int main(int argc, char** argv) {
  return apps::run_program(apps::kLightning, argc, argv, demo_main);
}
