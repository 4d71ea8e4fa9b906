// The DOS runtime behind dos/dos.h: its start and end around the program.
#pragma once

// Standard output and error, the heap over the extended memory above the program.
void extender_runtime_start(void);

// The program returned `status`: everything pending written out, the files still open
// closed. A file the program opened whose bytes could not all be written (a write or its
// closing failed, a full disk) is named on standard error with the reason, on a line of
// its own, as the PC does, and the exit status is then 1 where it was 0. Answers the exit
// status.
int extender_runtime_finish(int status);
