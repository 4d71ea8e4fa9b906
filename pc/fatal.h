// Stopping the emulated PC on an error it cannot run past: the front-end gives back the
// terminal or window first, then the message goes to standard error and the process ends.
#pragma once

namespace pc {

inline constexpr int kFatalExitStatus = 70;

// Prints "pc: <message>" and ends the process with kFatalExitStatus.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
