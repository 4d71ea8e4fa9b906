// I/O port dispatch of the emulated PC.
#include "pc/io_bus.h"

#include <algorithm>

namespace pc {

// Sends each port access to the device whose claim covers its starting port, whatever the width.
// Reads and writes share one lookup over the claims, kept in attachment order.
void IoBus::attach(uint16_t first, uint16_t last, IoDevice* device) {
  claims_.push_back({first, last, device});
}

void IoBus::detach(IoDevice* device) {
  std::erase_if(claims_, [device](const Claim& c) { return c.device == device; });
}

IoDevice* IoBus::find(uint16_t port) const {
  // Searches newest first, so detaching an overlapping device uncovers the older claim beneath.
  for (auto it = claims_.rbegin(); it != claims_.rend(); ++it) {
    if (port >= it->first && port <= it->last) return it->device;
  }
  return nullptr;
}

uint32_t IoBus::read(uint16_t port, int width) {
  if (IoDevice* d = find(port)) return d->io_read(port, width);
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

void IoBus::write(uint16_t port, uint32_t value, int width) {
  if (IoDevice* d = find(port)) d->io_write(port, value, width);
}

}  // namespace pc
