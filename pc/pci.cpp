// PCI configuration space: the address register at CF8h selects bus, device, function and
// dword; CFCh-CFFh read and write the bytes of that dword in the plugged function's header.
#include "pc/pci.h"

#include <algorithm>

namespace pc {

namespace {

constexpr uint32_t all_ones(int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// The address register's meaningful bits: enable, bus, device, function, dword.
constexpr uint32_t kAddressBits = pci::kEnable | 0x00FFFFFCu;

constexpr uint32_t kCommandWritable = 0x0007;  // I/O space, memory space, bus master
constexpr uint32_t kInterruptLineWritable = 0x00FF;

// The size mask of a BAR decoding `size` bytes: the next power of two, at least 16.
uint32_t size_mask(uint32_t size) {
  uint32_t decoded = 16;
  while (decoded < size && decoded < 0x80000000u) decoded <<= 1;
  return ~(decoded - 1);
}

uint32_t byte_mask(uint8_t byte_enables) {
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (byte_enables & (1 << i)) mask |= 0xFFu << (8 * i);
  }
  return mask;
}

}  // namespace

PciFunction::PciFunction(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
  header_[pci::kVendorId / 4] = uint32_t{device} << 16 | vendor;
  header_[pci::kClassRevision / 4] = class_code << 8 | revision;
}

void PciFunction::set_memory_bar(int index, uint32_t base, uint32_t size, bool prefetchable) {
  Bar& bar = bars_[index];
  bar.size_mask = size_mask(size);
  bar.value = (base & bar.size_mask) | (prefetchable ? pci::kBarPrefetchable : 0);
}

uint32_t PciFunction::read(uint8_t offset) const {
  const int dword = offset / 4;
  const int bar = dword - pci::kBar0 / 4;
  if (bar >= 0 && bar < pci::kBarCount) return bars_[bar].value;
  return header_[dword];
}

void PciFunction::write(uint8_t offset, uint32_t value, uint8_t byte_enables) {
  const int dword = offset / 4;
  const uint32_t mask = byte_mask(byte_enables);
  const auto merge = [&](uint32_t& into, uint32_t writable) {
    into = (into & ~(mask & writable)) | (value & mask & writable);
  };
  const int bar = dword - pci::kBar0 / 4;
  if (bar >= 0 && bar < pci::kBarCount) {
    // The type and prefetch bits are fixed; the address bits below the size read zero.
    merge(bars_[bar].value, bars_[bar].size_mask);
  } else if (dword == pci::kCommand / 4) {
    merge(header_[dword], kCommandWritable);
  } else if (dword == pci::kInterruptLine / 4) {
    merge(header_[dword], kInterruptLineWritable);
  }
}

PciConfigSpace::PciConfigSpace(IoBus& io) : io_(io) {
  io_.attach(pci::kAddressPort, pci::kDataPort + 3, this);
}

PciConfigSpace::~PciConfigSpace() { io_.detach(this); }

void PciConfigSpace::plug(uint8_t device, uint8_t function, PciFunction* at) {
  slots_.push_back({device, function, at});
}

PciFunction* PciConfigSpace::addressed() const {
  if (!(address_ & pci::kEnable) || ((address_ >> 16) & 0xFF) != 0) return nullptr;
  const auto device = static_cast<uint8_t>((address_ >> 11) & 0x1F);
  const auto function = static_cast<uint8_t>((address_ >> 8) & 0x07);
  const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
    return s.device == device && s.function == function;
  });
  return slot == slots_.end() ? nullptr : slot->at;
}

uint32_t PciConfigSpace::io_read(uint16_t port, int width) {
  if (port < pci::kDataPort) {
    // Only a doubleword access at CF8h is the address register.
    return port == pci::kAddressPort && width == 4 ? address_ : all_ones(width);
  }
  const PciFunction* function = addressed();
  if (!function) return all_ones(width);  // no device answers: the bus reads all ones
  const int shift = 8 * (port - pci::kDataPort);
  return (function->read(static_cast<uint8_t>(address_)) >> shift) & all_ones(width);
}

void PciConfigSpace::io_write(uint16_t port, uint32_t value, int width) {
  if (port < pci::kDataPort) {
    if (port == pci::kAddressPort && width == 4) address_ = value & kAddressBits;
    return;
  }
  PciFunction* function = addressed();
  if (!function) return;
  const int byte = port - pci::kDataPort;
  const auto enables = static_cast<uint8_t>(((1u << width) - 1) << byte);
  function->write(static_cast<uint8_t>(address_), value << (8 * byte), enables & 0x0F);
}

}  // namespace pc
