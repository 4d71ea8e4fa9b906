// lightning-capture: runs the demo on the emulated PC with the virtual clock and records
// what it shows (frame checksums, PNGs, an animated GIF), exactly and faster than real time.
#include "front/capture.h"

#include <cstdio>

#include "demo/run.h"

int main(int argc, char** argv) {
  const front::CaptureCommand command = front::parse_capture_command(argc, argv);
  if (!command.error.empty()) {
    std::fprintf(stderr, "lightning-capture: %s\nTry 'lightning-capture --help'.\n",
                 command.error.c_str());
    return 2;
  }
  if (command.help) {
    std::fputs(front::capture_usage().c_str(), stdout);
    return 0;
  }
  const front::CaptureResult result = front::run_capture(command.options, demo_main);
  if (!result.error.empty()) std::fprintf(stderr, "lightning-capture: %s\n", result.error.c_str());
  return result.status;
}
