// The DOS runtime behind dos/dos.h: its start and end around the program.
#pragma once

// Standard output and error, the heap over the extended memory above the program.
void extender_runtime_start(void);

// The process ends: everything pending written out, the files still open closed.
void extender_runtime_finish(void);
