// The lines a program on the PC writes of its own on standard error ("pc: ...",
// "lightning-capture: ..."), apart from what the program it runs writes: each begins a line
// of its own, also after a farewell that ends without a line end, whether standard error is
// a terminal, a file or a pipe.
#pragma once

namespace process {

// Whether descriptor `fd` writes to the same file as standard error.
bool writes_to_standard_error(int fd);

// The runtime wrote bytes to descriptor `fd`, one that writes to standard error's file,
// and they ended in the middle of a line (or did not).
void note_standard_error_mid_line(int fd, bool mid_line);

// Before a line of its own: a line end on standard error when the bytes written there last
// left a line begun, and it is still that file, with nothing after them.
void begin_own_line();

}  // namespace process
