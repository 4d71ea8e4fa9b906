// PCI configuration space on ports CF8h (address) and CFCh-CFFh (data), configuration
// mechanism #1, with the functions plugged into bus 0. A BIOS finds its card here: the
// identity, the class and the base address registers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/io_bus.h"

namespace pc {

namespace pci {
inline constexpr uint16_t kAddressPort = 0xCF8;
inline constexpr uint16_t kDataPort = 0xCFC;  // to CFFh: the bytes of the addressed dword
inline constexpr uint32_t kEnable = 0x80000000u;

// Offsets in a type 0 configuration header.
inline constexpr uint8_t kVendorId = 0x00;
inline constexpr uint8_t kCommand = 0x04;
inline constexpr uint8_t kClassRevision = 0x08;
inline constexpr uint8_t kHeaderType = 0x0C;
inline constexpr uint8_t kBar0 = 0x10;
inline constexpr int kBarCount = 6;
inline constexpr uint8_t kInterruptLine = 0x3C;

inline constexpr uint32_t kClassVga = 0x030000;  // display controller, VGA compatible
inline constexpr uint32_t kBarPrefetchable = 0x8;

// The configuration address of bus 0, `device`, `function` in the form a PC BIOS passes
// it in AX: bus in AH, device << 3 | function in AL.
constexpr uint16_t bus_device_function(uint8_t device, uint8_t function) {
  return static_cast<uint16_t>(device << 3 | function);
}
}  // namespace pci

// One function's 256-byte type 0 header. Identity and class are fixed; the command
// register, the interrupt line and the memory BARs take writes. A BAR decodes a
// power-of-two size: its low address bits read zero, so writing all ones reads back the
// size mask. BARs never given a size read zero and take no writes.
class PciFunction {
 public:
  PciFunction(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision = 0);

  // A 32-bit memory BAR at `base` of at least `size` bytes (rounded up to a power of two).
  void set_memory_bar(int index, uint32_t base, uint32_t size, bool prefetchable);
  uint32_t bar(int index) const { return bars_[index].value; }

  uint32_t read(uint8_t offset) const;  // the dword holding `offset`
  // Writes the bytes of `value` selected by `byte_enables` (bit n: byte n of the dword).
  void write(uint8_t offset, uint32_t value, uint8_t byte_enables);

 private:
  struct Bar {
    uint32_t value = 0;
    uint32_t size_mask = 0;  // 0: no BAR here
  };
  std::array<uint32_t, 64> header_{};
  std::array<Bar, pci::kBarCount> bars_{};
};

class PciConfigSpace : public IoDevice {
 public:
  explicit PciConfigSpace(IoBus& io);  // claims CF8h-CFFh
  ~PciConfigSpace() override;
  PciConfigSpace(const PciConfigSpace&) = delete;
  PciConfigSpace& operator=(const PciConfigSpace&) = delete;

  void plug(uint8_t device, uint8_t function, PciFunction* at);

  uint32_t io_read(uint16_t port, int width) override;
  void io_write(uint16_t port, uint32_t value, int width) override;

 private:
  PciFunction* addressed() const;  // null: disabled, another bus, or nothing plugged there

  IoBus& io_;
  uint32_t address_ = 0;
  struct Slot {
    uint8_t device, function;
    PciFunction* at;
  };
  std::vector<Slot> slots_;
};

}  // namespace pc
