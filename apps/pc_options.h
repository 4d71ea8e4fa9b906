// The PC's own options, not the program's (a program takes none): which front-end shows the
// PC and which video BIOS it runs. They are read once, from the PC's environment variables
// PC_FRONTEND and PC_VIDEO_BIOS, and handed to the machine as typed values.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "front/front_ends.h"
#include "pc/machine.h"
#include "pc/video_bios.h"

namespace apps {

struct PcOptions {
  std::optional<front::FrontEndKind> front_end;  // none: chosen from what the process has
  pc::VideoBiosChoice video_bios;
};

// A variable's value by its name, or null when it is not set: the process's own, or a
// test's.
using Environment = std::function<const char*(const char*)>;
const char* process_variable(const char* name);

// PC_VIDEO_BIOS: builtin, or the path of a VGA BIOS ROM image; unset or empty is builtin.
pc::VideoBiosChoice read_video_bios(const Environment& environment = process_variable);
// PC_FRONTEND (window, terminal or headless) and PC_VIDEO_BIOS. Unset or empty leaves the
// default. False, with a message naming the variable, for anything else.
bool read_pc_options(PcOptions& options, std::string& error,
                     const Environment& environment = process_variable);

// A PC shown to a person, as its options say: `config` gets the real clock, the front-end
// (its title is the program's `title`) and the video BIOS.
void apply_pc_options(const PcOptions& options, const std::string& title,
                      pc::MachineConfig& config);

// The same with the options read from the process's environment; false after a message on
// standard error, when they cannot be read.
bool configure_from_environment(pc::MachineConfig& config, const std::string& title);

}  // namespace apps
