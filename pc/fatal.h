// Stopping the emulated PC on an error it cannot run past: the front-end gives back the
// terminal or window first, then the message goes to standard error and the process ends.
#pragma once

namespace pc {

// The exit statuses of every program on the PC: 0 after a normal run; 1 when the program
// ends on a failure it reports; kSettingExitStatus when a command line or the PC's
// configuration is wrong; kFatalExitStatus when the PC stops while the program runs;
// 128 + n (from the shell) when signal n ends the process.
inline constexpr int kSettingExitStatus = 2;
inline constexpr int kFatalExitStatus = 70;

// Prints "pc: <message>" and ends the process with kFatalExitStatus.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a configuration the PC cannot be built from (a video BIOS image that cannot
// be read or is none): ends the process with kSettingExitStatus.
[[noreturn]] void fatal_setting(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
