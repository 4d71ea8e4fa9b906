// The flat address space as every platform has it: the real-mode areas as BIOS code sees
// them. The mappings themselves are the platform's (flat_memory_linux.cpp on Linux,
// flat_memory_web.cpp in a browser).
#include "pc/flat_memory.h"

#include <algorithm>

#include "crt/errors.h"

namespace pc {

void FlatMemory::refuse_block(uint32_t size, const char* reason) {
  char text[256];
  crt_describe_heap(text, sizeof text, size, reason);
  last_error_ = text;
}

void FlatMemory::add_device(DeviceMemory* device) {
  if (!registered(device)) devices_.push_back(device);
}

void FlatMemory::remove_device(DeviceMemory* device) {
  // The window must not keep showing memory that is going away.
  if (vga_device_ == device) set_vga_window(nullptr, 0);
  std::erase(devices_, device);
}

bool FlatMemory::registered(const DeviceMemory* device) const {
  return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
}

DeviceMemory* FlatMemory::device_holding(uint32_t physical, uint32_t size) const {
  const uint64_t end = uint64_t{physical} + size;
  for (DeviceMemory* d : devices_) {
    if (size != 0 && physical >= d->physical() && end <= uint64_t{d->physical()} + d->size()) {
      return d;
    }
  }
  return nullptr;
}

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
