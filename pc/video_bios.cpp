// The built-in video BIOS. (First cut: answers every function as unsupported.)
#include "pc/video_bios.h"

namespace pc {

std::vector<VideoMode> default_mode_table() { return {}; }

VideoBios::VideoBios(Machine& machine, const VideoConfig& config)
    : machine_(machine), config_(config) {}

void VideoBios::handle(CpuRegisters& regs) {
  if (regs.ah() == 0x4F) regs.set_ax(0x0100);
}

}  // namespace pc
