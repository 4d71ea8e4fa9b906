// The PC's I/O port space: devices claim port ranges; IN from an unclaimed port reads all
// ones and OUT to one is dropped, as on an ISA bus. Our BIOS and an emulated CPU running a
// ROM reach the devices only through here.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // `width` is 1, 2 or 4 bytes; a device answers narrower or wider accesses as it would.
  virtual uint32_t io_read(uint16_t port, int width) = 0;
  virtual void io_write(uint16_t port, uint32_t value, int width) = 0;
};

class IoBus {
 public:
  // Claims ports first..last (inclusive); a later claim of the same port wins.
  void attach(uint16_t first, uint16_t last, IoDevice* device);
  void detach(IoDevice* device);

  uint8_t in8(uint16_t port) { return static_cast<uint8_t>(read(port, 1)); }
  uint16_t in16(uint16_t port) { return static_cast<uint16_t>(read(port, 2)); }
  uint32_t in32(uint16_t port) { return read(port, 4); }
  void out8(uint16_t port, uint8_t value) { write(port, value, 1); }
  void out16(uint16_t port, uint16_t value) { write(port, value, 2); }
  void out32(uint16_t port, uint32_t value) { write(port, value, 4); }

  uint32_t read(uint16_t port, int width);
  void write(uint16_t port, uint32_t value, int width);

 private:
  struct Claim {
    uint16_t first, last;
    IoDevice* device;
  };
  IoDevice* find(uint16_t port) const;
  std::vector<Claim> claims_;
};

}  // namespace pc
