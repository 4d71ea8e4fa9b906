// A process started with standard input, output or error closed: their numbers would go to
// the next file opened (the PC's memory files), and what the program writes to standard
// output would land there instead.
#pragma once

namespace process {

// Each of descriptors 0, 1 and 2 that is closed is opened read-only onto the null device
// (or, where there is none, onto a pipe with no writer): reading it gives end of file and
// writing it fails with EBADF, as writing a closed descriptor does, so the program's output
// fails where it must be written. Called first in every program's main, before anything
// opens a file.
void open_closed_standard_descriptors();

}  // namespace process
