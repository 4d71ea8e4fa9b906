// LOST.EXE, for the extender's tests: writes to LOST.TXT, which it opened only for reading,
// so DOS refuses the bytes as a full disk refuses more, and leaves half a line on standard
// output. The program looks at neither; the runtime names the file on a line of its own
// at the end, as the PC does, and the exit status is 1.
#include "dos/dos.h"
#include "extender/program.h"

int extender_program(void) {
  DosFile* file = dos_fopen("LOST.TXT", "r");
  if (file == nullptr) return 3;
  dos_fprintf(file, "never written\n");
  dos_printf("half a line");
  return 0;
}
