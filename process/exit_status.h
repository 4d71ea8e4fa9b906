// The exit statuses of every program on the PC, in one place: lightning-capture's --help
// lists them too.
#pragma once

namespace process::exit_status {

// A normal run; a complete capture.
inline constexpr int kNormal = 0;
// The program ended on a failure it reported; a capture whose output could not be written
// or whose program failed or ended before its key.
inline constexpr int kFailure = 1;
// A command line or the PC's configuration is wrong; nothing ran.
inline constexpr int kBadSetting = 2;
// The PC stopped while the program ran, with a line "pc: ..." on standard error.
inline constexpr int kPcStopped = 70;
// Signal n that ended the process gives 128 + n, as the shell reports it.
inline constexpr int kSignalBase = 128;

}  // namespace process::exit_status
