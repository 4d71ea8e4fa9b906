// The DOS runtime behind dos/dos.h: its start and end around the program, and the one raw
// write the extender's own messages use.
#pragma once

#include <stdint.h>

// Standard output and error, the heap over the extended memory above the program.
void runtime_start(void);

// The process ends: everything pending written out, the files still open closed.
void runtime_finish(void);

// Hands `count` bytes to DOS handle `handle` at once, through the transfer buffer.
bool runtime_write_raw(int32_t handle, const char* bytes, uint32_t count);
