// The flat address space as every platform has it: the real-mode areas as BIOS code sees
// them. The mappings themselves are the platform's (flat_memory_linux.cpp on Linux,
// flat_memory_web.cpp in a browser).
#include "pc/flat_memory.h"

namespace pc {

uint8_t* FlatMemory::real_mode_pointer(uint32_t linear, uint32_t length) const {
  static constexpr uint32_t kRegionEnds[] = {kConventionalStart, kVgaWindowStart, kRomStart,
                                             kRealModeLimit};
  const uint64_t end = uint64_t{linear} + length;
  for (uint32_t region_end : kRegionEnds) {
    if (linear < region_end) {
      if (end > region_end) return nullptr;
      return linear < kLowMemorySize ? low_memory_ + linear : at(linear);
    }
  }
  return nullptr;
}

}  // namespace pc
