// The video BIOS ROM image when the build found no libx86emu: there is no CPU to run one on,
// so a configuration that names one is one the PC cannot be built from.
#include "pc/rom_video_bios.h"
#include "process/fatal.h"

namespace pc {

struct RomVideoBios::Impl {};

RomVideoBios::RomVideoBios(FlatMemory&, IoBus&, DeviceMemory&, const std::string& image) {
  process::fatal_setting(
      "cannot run the video BIOS ROM image '%s': this PC was built without libx86emu",
      image.c_str());
}

RomVideoBios::~RomVideoBios() = default;

void RomVideoBios::handle(CpuRegisters&) {}
std::string RomVideoBios::debug_log() const { return ""; }
uint64_t RomVideoBios::instructions() const { return 0; }
void RomVideoBios::set_instruction_budget(uint64_t) {}
void RomVideoBios::set_run_instruction_budget(uint64_t) {}

}  // namespace pc
