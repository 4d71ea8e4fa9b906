// Ending the process on an error the PC cannot run past: what must be put right first (the
// front-end gives back the terminal or window) is, then the message goes to standard error
// and the process ends.
#pragma once

namespace process {

// Prints "pc: <message>" and ends the process with exit_status::kPcStopped.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a configuration the PC cannot be built from (a video BIOS image that cannot
// be read or is none): ends the process with exit_status::kBadSetting.
[[noreturn]] void fatal_setting(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What fatal() calls before it says why, once: the running machine's farewell to its
// front-end. Null for nothing.
void set_before_fatal(void (*put_right)());

}  // namespace process
