// The PC's own options, not the program's (a program takes none, sees an empty command
// line and ignores its own): which front-end shows the PC, how its window starts, which
// video BIOS it runs. They are read once, from the command line and, for what it leaves
// unsaid, the PC's environment variables PC_FRONTEND and PC_VIDEO_BIOS, and handed to the
// machine as typed values. Here too is each program's help, for --help and its manual page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "front/front_ends.h"
#include "pc/machine.h"
#include "pc/video_bios.h"
#include "process/command_line.h"

namespace apps {

struct PcOptions {
  std::optional<front::FrontEndKind> front_end;  // none: chosen from what the process has
  pc::VideoBiosChoice video_bios;
  int scale = front::kWindowDefaultScale;  // the window's first size
  bool full_screen = false;                // the window starts in full screen
  std::string folder;       // --dir: the folder the program runs in; empty: the current one
  bool desktop = false;     // --desktop: the XDG folders, as the desktop entry launches it
  std::string screenshots;  // the folder the window's screenshots go to; empty: current
};

// A program that runs on a PC shown to a person.
struct PcProgram {
  const char* name;         // "lightning"
  const char* title;        // its window's: "lightning — any key ends"
  const char* summary;      // what it is, in a few words (its manual's NAME line)
  const char* description;  // what it does
  // Its standard output is what it is for (a diagnostic's report): one it could not write
  // ends it with status 1, saying so. The demo, as the DOS program it is, ignores that.
  bool reports = false;
  // What a person must know before it runs (the demo's flashes), or null: the help's
  // Warning, its manual's WARNING.
  const char* warning = nullptr;
  bool writes_log = false;     // it writes log.txt where it runs (the demo)
  bool shows_pictures = true;  // it leaves text mode, so the window takes screenshots
};
extern const PcProgram kLightning, kVbeinfo, kVbetest;

// A program's help: its usage, what it does, the PC's options, the environment, the
// window's keys and the exit statuses.
process::ProgramHelp pc_program_help(const PcProgram& program);

// A variable's value by its name, or null when it is not set: the process's own, or a
// test's.
using Environment = std::function<const char*(const char*)>;
const char* process_variable(const char* name);

// PC_VIDEO_BIOS: builtin, or the path of a VGA BIOS ROM image; unset or empty is builtin.
pc::VideoBiosChoice read_video_bios(const Environment& environment = process_variable);

// What a program's command line and environment ask of the PC: a run with these options,
// or an answer that ends the process before anything starts.
struct PcCommand {
  PcOptions options;
  std::optional<int> status;  // set: the process ends at once with this status,
  std::string said;           // having printed this: the help or version (status 0, on
                              // standard output) or what is wrong (2, standard error)
};

// The PC's options lead the command line: --window, --terminal, --headless (the last one
// given counts), --fullscreen, --scale K, --video-bios builtin|FILE, --dir DIR, --desktop,
// --help, --version;
// "--opt=value" and "--opt value" alike. The first argument that is no option, or what
// follows "--", is the program's command line, which it ignores. PC_FRONTEND and
// PC_VIDEO_BIOS give what the options leave unsaid; unset or empty, the defaults.
PcCommand read_pc_command(const PcProgram& program, int argc, const char* const argv[],
                          const Environment& environment = process_variable);

// A PC shown to a person, as its options say: `config` gets the real clock, the front-end
// (its window titled `title`) and the video BIOS.
void apply_pc_options(const PcOptions& options, const std::string& title,
                      pc::MachineConfig& config);

// Moves the process into the folder the program is to run in: the desktop's (--desktop,
// whose pictures folder `options` then gets for the screenshots) or --dir's, a ROM image's
// relative path made absolute first. Empty, or why it cannot be.
std::string enter_run_folder(PcOptions& options, const Environment& environment = process_variable);

// The start of every program: standard descriptors it was started without given to the
// null device (process/standard_descriptors.h), then its command line and the process's
// environment read into `config`, and the process moved into the folder the program is to
// run in (--dir, --desktop). A status when the process is to end at once, after printing
// what it says.
std::optional<int> configure_pc(const PcProgram& program, int argc, const char* const argv[],
                                pc::MachineConfig& config);

}  // namespace apps
