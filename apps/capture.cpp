// lightning-capture: runs the demo on the emulated PC with the virtual clock and records
// what it shows (frame checksums, PNGs, an animated GIF, a film), exactly and faster than
// real time.
#include "record/capture.h"

#include <cstdio>
#include <new>

#include "apps/pc_options.h"
#include "demo/run.h"
#include "process/command_line.h"
#include "process/exit_status.h"
#include "process/own_lines.h"
#include "process/standard_descriptors.h"
#include "record/pending_file.h"

int main(int argc, char** argv) {
  process::open_closed_standard_descriptors();
  record::CaptureCommand command = record::parse_capture_command(argc, argv);
  if (!command.error.empty()) {
    std::fprintf(stderr, "lightning-capture: %s\nTry 'lightning-capture --help'.\n",
                 command.error.c_str());
    return process::exit_status::kBadSetting;
  }
  if (command.help || command.version) {
    return process::print_answer(
        "lightning-capture", command.help ? record::capture_usage() : record::capture_version());
  }
  // The PC's video BIOS, as for every program (--video-bios over PC_VIDEO_BIOS); its
  // front-end is the recorder.
  if (!command.video_bios_given) command.options.video_bios = apps::read_video_bios();
  // The program runs in --dir's folder, as every PC program does; the outputs keep the names
  // the command line gave them from here.
  if (!command.options.folder.empty()) {
    std::string why;
    if (!record::enter_folder(command.options, why)) {
      std::fprintf(stderr, "lightning-capture: --dir '%s': %s\n", command.options.folder.c_str(),
                   why.c_str());
      return process::exit_status::kBadSetting;
    }
  }
  record::remove_pending_files_on_signals();
  try {
    const record::CaptureResult result = record::run_capture(command.options, demo_main);
    if (!result.notice.empty() || !result.error.empty()) process::begin_own_line();
    if (!result.notice.empty())
      std::fprintf(stderr, "lightning-capture: %s\n", result.notice.c_str());
    if (!result.error.empty()) {
      std::fprintf(stderr, "lightning-capture: %s\n", result.error.c_str());
    }
    return result.status;
  } catch (const std::bad_alloc&) {  // the outputs' temporaries went as the stack unwound
    process::begin_own_line();
    std::fputs("lightning-capture: out of memory\n", stderr);
    return process::exit_status::kFailure;
  }
}
