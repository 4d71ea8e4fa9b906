// The video card: display memory at a physical address, the VBE register set behind
// ports 1CEh/1CFh, the VGA DAC and a VGA register file. scanout() gives the visible image
// in the card's own pixel format; to_xrgb8888() turns it into what every front-end shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/flat_memory.h"
#include "pc/io_bus.h"

namespace pc {

// The visible image: rows one after another without the pitch, top row first, from the
// display start. In text mode the card shows the console and there are no pixels.
struct Scanout {
  bool console = true;
  int width = 0, height = 0;
  int bits_per_pixel = 0;  // 8 (palette), 15, 16 (RGB565, processor byte order) or 32
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> palette{};  // 8-bit modes: DAC red, green, blue per entry
  int dac_bits = 6;                    // width of the palette's entries

  size_t bytes_per_row() const { return static_cast<size_t>(width) * ((bits_per_pixel + 7) / 8); }
};

// One converter for every front-end: 5- and 6-bit channels and 6-bit DAC values widened
// to 8 bits by bit replication. `out` receives width × height pixels (empty for console).
void to_xrgb8888(const Scanout& scanout, std::vector<uint32_t>& out);

class VideoCard : public IoDevice {
 public:
  VideoCard(FlatMemory& memory, IoBus& io, uint32_t physical_base, uint32_t memory_size);
  ~VideoCard() override;

  DeviceMemory& memory() { return *display_memory_; }

  void scanout(Scanout& into) const;  // reuses `into`'s buffers
  Scanout scanout() const {
    Scanout s;
    scanout(s);
    return s;
  }
  bool console() const;

  // Told when the display leaves (false) or enters (true) text mode.
  void set_display_listener(std::function<void(bool text_mode)> listener) {
    listener_ = std::move(listener);
  }

  uint32_t io_read(uint16_t port, int width) override;
  void io_write(uint16_t port, uint32_t value, int width) override;

 private:
  FlatMemory& flat_;
  IoBus& io_;
  std::unique_ptr<DeviceMemory> display_memory_;
  std::function<void(bool)> listener_;
};

}  // namespace pc
