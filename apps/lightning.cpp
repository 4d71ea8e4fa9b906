// The lightning demo on the emulated PC, shown by the front-end its options pick.
// Like the DOS program it is, it takes no options and ignores its command line.
#include "apps/run_program.h"

int main() { return apps::run_program(apps::kLightning); }
