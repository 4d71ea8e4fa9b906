// DPMI.EXE's program natively, on the emulated PC, for the DOS tests to compare with; with
// the VGA BIOS ROM image that PC_VIDEO_BIOS names, when it names one.
#include <cstdlib>
#include <utility>

#include "extender/program.h"
#include "pc/machine.h"

int main() {
  pc::MachineConfig config;
  if (const char* rom = std::getenv("PC_VIDEO_BIOS"); rom != nullptr && *rom != '\0') {
    config.video.bios = pc::VideoBiosChoice::rom_image(rom);
  }
  pc::Machine machine{std::move(config)};
  return machine.finish(extender_program());
}
