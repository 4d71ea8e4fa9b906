// lightning-capture's command line and its run: a program run start to end on a new PC with
// the virtual clock and a Recorder, into the outputs the command line names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/video_bios.h"
#include "process/command_line.h"
#include "record/frame_sink.h"
#include "record/outputs.h"
#include "record/recorder.h"

namespace record {

struct CaptureOptions {
  uint64_t frames = 100;    // the key arrives once the program has waited this many times
  int scale = 1;            // integer enlargement of the outputs that draw pictures
  bool overwrite = false;   // existing output files, and a frame folder's frames, replaced
  bool quiet = false;       // neither the program's own output (its farewell) nor progress
  std::string film_format;  // --format: the film's kind ("mkv"), else its name's extension
  std::string folder;       // --dir: the folder the program runs in; empty: the current one
  // Each output asked for, by its option, with the option's value: {"--gif", "run.gif"}.
  std::map<std::string, std::string> outputs;
  pc::VideoBiosChoice video_bios;  // the PC's, as its options give it
};

// What a command line asks for: a capture, the help text, the version, or why it cannot be
// run (which includes asking for no output, for an output this build left out, and for two
// outputs to standard output).
struct CaptureCommand {
  CaptureOptions options;
  bool help = false;
  bool version = false;
  bool video_bios_given = false;  // --video-bios named it: PC_VIDEO_BIOS does not apply
  std::string error;              // empty when the command line is sound
};

// Makes options.folder the process's current directory, each output's relative name and
// the video BIOS's made absolute from the directory they were given in; false with `why`
// (nothing changed).
bool enter_folder(CaptureOptions& options, std::string& why);

CaptureCommand parse_capture_command(int argc, const char* const argv[],
                                     std::span<const CaptureOutput> outputs = capture_outputs());
// lightning-capture's help, with the outputs `outputs` has and those it left out; the text
// that --help prints, and --version's.
process::ProgramHelp capture_help(std::span<const CaptureOutput> outputs = capture_outputs());
std::string capture_usage(std::span<const CaptureOutput> outputs = capture_outputs());
std::string capture_version(std::span<const CaptureOutput> outputs = capture_outputs());

struct CaptureResult {
  int status = 0;       // the exit status (process/exit_status.h): normal, or failure
  uint64_t frames = 0;  // frames recorded
  std::string error;    // why it failed
  std::string notice;   // temporaries that an earlier capture left and this one removed
};

// Runs `program` on a new emulated PC (so no other may be running) with the virtual clock
// and a Recorder. The outputs get their names only when the program returned 0 after
// showing exactly options.frames frames and wrote every file it opened whole; on any
// failure none of them is left behind. A PC that cannot be built from the configuration,
// or that stops, ends the process (process/fatal.h).
CaptureResult run_capture(const CaptureOptions& options, int (*program)());
// The same into sinks made by the caller instead of the outputs that options name.
CaptureResult run_capture(const CaptureOptions& options,
                          std::vector<std::unique_ptr<FrameSink>> sinks, int (*program)());
// The capture's run itself on a PC the caller built, on the virtual clock, whose front-end
// is `recorder` or one around it (a web page's turns): the outputs opened, `program` run,
// the PC finished and the outputs completed, or removed when the capture failed.
CaptureResult run_recorded(pc::Machine& machine, Recorder& recorder, int (*program)());

}  // namespace record
