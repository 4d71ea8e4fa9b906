// TWICE.EXE, for the extender's tests: frees a heap block twice. The runtime stops it as the
// PC does, with a line naming the block, in text mode, everything given back.
#include "dos/dos.h"
#include "extender/program.h"

int extender_program(void) {
  void* block = dos_malloc(1000);
  dos_free(block);
  dos_free(block);
  return 0;
}
