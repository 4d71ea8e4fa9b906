// Stopping the emulated PC on an error it cannot run past: the front-end gives back the
// terminal or window first, then the message goes to standard error and the process ends.
#pragma once

namespace pc {

// Prints "pc: <message>" and ends the process with exit_status::kPcStopped.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a configuration the PC cannot be built from (a video BIOS image that cannot
// be read or is none): ends the process with exit_status::kBadSetting.
[[noreturn]] void fatal_setting(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
