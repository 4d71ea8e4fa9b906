// lightning-capture: runs the demo on the emulated PC with the virtual clock and records
// what it shows (frame checksums, PNGs, an animated GIF, a film), exactly and faster than
// real time.
#include "record/capture.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "demo/run.h"
#include "front/environment.h"
#include "record/pending_file.h"

int main(int argc, char** argv) {
  record::CaptureCommand command = record::parse_capture_command(argc, argv);
  if (!command.error.empty()) {
    std::fprintf(stderr, "lightning-capture: %s\nTry 'lightning-capture --help'.\n",
                 command.error.c_str());
    return front::kBadSettingStatus;
  }
  if (command.help) {
    std::fputs(record::capture_usage().c_str(), stdout);
    return 0;
  }
  // The PC's video BIOS, as for every program; its front-end is the recorder.
  if (const char* bios = std::getenv("PC_VIDEO_BIOS"); bios != nullptr && bios[0] != '\0') {
    command.options.video_bios = bios;
  }
  record::remove_pending_files_on_signals();
  try {
    const record::CaptureResult result = record::run_capture(command.options, demo_main);
    if (!result.error.empty()) {
      std::fprintf(stderr, "lightning-capture: %s\n", result.error.c_str());
    }
    return result.status;
  } catch (const std::bad_alloc&) {  // the outputs' temporaries went as the stack unwound
    std::fputs("lightning-capture: out of memory\n", stderr);
    return 1;
  }
}
