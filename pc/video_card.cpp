// The video card. (First cut: display memory only; the register set comes next.)
#include "pc/video_card.h"

namespace pc {

VideoCard::VideoCard(FlatMemory& memory, IoBus& io, uint32_t physical_base, uint32_t memory_size)
    : flat_(memory),
      io_(io),
      display_memory_(std::make_unique<DeviceMemory>(physical_base, memory_size, "display")) {
  flat_.add_device(display_memory_.get());
  io_.attach(0x1CE, 0x1CF, this);
  io_.attach(0x3C0, 0x3DF, this);
}

VideoCard::~VideoCard() {
  io_.detach(this);
  flat_.remove_device(display_memory_.get());
}

void VideoCard::scanout(Scanout& into) const {
  into.console = true;
  into.width = into.height = into.bits_per_pixel = 0;
  into.pixels.clear();
}

bool VideoCard::console() const { return true; }

uint32_t VideoCard::io_read(uint16_t, int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

void VideoCard::io_write(uint16_t, uint32_t, int) {}

void to_xrgb8888(const Scanout& scanout, std::vector<uint32_t>& out) {
  out.assign(static_cast<size_t>(scanout.width) * scanout.height, 0);
}

}  // namespace pc
