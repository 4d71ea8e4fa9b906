// The PCI configuration space through its ports: the card's identity and class, BAR sizing
// as on real PCI, what takes writes and what does not, and addresses nothing answers.
#include "pc/pci.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

constexpr uint32_t kFrameBuffer = 0xE0000000u;
constexpr uint32_t kFourMiB = 4u << 20;

class PciTest : public ::testing::Test {
 protected:
  PciTest() : vga_(0x1234, 0x1111, pci::kClassVga) {
    vga_.set_memory_bar(0, kFrameBuffer, kFourMiB, true);
    pci_.plug(2, 0, &vga_);
  }

  static uint32_t address(uint8_t device, uint8_t offset, uint8_t bus = 0, uint8_t function = 0) {
    return pci::kEnable | uint32_t{bus} << 16 | uint32_t{device} << 11 | uint32_t{function} << 8 |
           offset;
  }
  uint32_t read(uint32_t at, uint16_t port = pci::kDataPort, int width = 4) {
    io_.out32(pci::kAddressPort, at);
    return io_.read(port, width);
  }
  void write(uint32_t at, uint32_t value, uint16_t port = pci::kDataPort, int width = 4) {
    io_.out32(pci::kAddressPort, at);
    io_.write(port, value, width);
  }

  IoBus io_;
  PciConfigSpace pci_{io_};
  PciFunction vga_;
};

TEST_F(PciTest, TheCardAnswersItsIdentityAndClass) {
  EXPECT_EQ(read(address(2, 0x00)), 0x11111234u);
  EXPECT_EQ(read(address(2, 0x00), pci::kDataPort + 2, 2), 0x1111u);
  EXPECT_EQ(read(address(2, 0x08), pci::kDataPort + 3, 1), 0x03u);  // display controller
  EXPECT_EQ(read(address(2, 0x08)), 0x03000000u);
  EXPECT_EQ(read(address(2, 0x0C)) >> 16 & 0xFF, 0x00u);  // header type 0, one function
  EXPECT_EQ(read(address(2, 0x10)), kFrameBuffer | pci::kBarPrefetchable);
  io_.out32(pci::kAddressPort, address(2, 0x10));
  EXPECT_EQ(io_.in32(pci::kAddressPort), address(2, 0x10));
}

// Writing all ones reads back the size mask; writing the address back restores the BAR.
// A BAR the card does not decode, the MMIO one among them, stays zero.
TEST_F(PciTest, BarsSizeAsOnRealPci) {
  write(address(2, 0x10), 0xFFFFFFFFu);
  EXPECT_EQ(read(address(2, 0x10)), ~(kFourMiB - 1) | pci::kBarPrefetchable);
  write(address(2, 0x10), kFrameBuffer);
  EXPECT_EQ(read(address(2, 0x10)), kFrameBuffer | pci::kBarPrefetchable);
  EXPECT_EQ(vga_.bar(0), kFrameBuffer | pci::kBarPrefetchable);
  for (uint8_t bar = 0x14; bar <= 0x24; bar += 4) {
    SCOPED_TRACE(bar);
    write(address(2, bar), 0xFFFFFFFFu);
    EXPECT_EQ(read(address(2, bar)), 0u);
  }
  // A size that is not a power of two decodes the next one up.
  PciFunction odd(0x1234, 0x1111, pci::kClassVga);
  odd.set_memory_bar(0, 0xD0000000u, 3u << 20, false);
  odd.write(0x10, 0xFFFFFFFFu, 0x0F);
  EXPECT_EQ(odd.read(0x10), ~(kFourMiB - 1));
}

TEST_F(PciTest, OnlyTheCommandRegisterAndInterruptLineTakeWrites) {
  write(address(2, 0x04), 0xFFFFFFFFu);
  EXPECT_EQ(read(address(2, 0x04)), 0x0007u);  // I/O, memory, bus master; status reads 0
  write(address(2, 0x3C), 0xFFFF000Bu);
  EXPECT_EQ(read(address(2, 0x3C)), 0x0000000Bu);
  write(address(2, 0x3C), 0x05, pci::kDataPort + 1, 1);  // another byte: read-only
  EXPECT_EQ(read(address(2, 0x3C)), 0x0000000Bu);
  write(address(2, 0x00), 0xFFFFFFFFu);
  write(address(2, 0x08), 0xFFFFFFFFu);
  EXPECT_EQ(read(address(2, 0x00)), 0x11111234u);
  EXPECT_EQ(read(address(2, 0x08)), 0x03000000u);
}

TEST_F(PciTest, NothingAnswersElsewhere) {
  const struct {
    const char* name;
    uint32_t at;
  } elsewhere[] = {
      {"address register disabled", address(2, 0x00) & ~pci::kEnable},
      {"another device", address(3, 0x00)},
      {"another function", address(2, 0x00, 0, 1)},
      {"another bus", address(2, 0x00, 1)},
  };
  for (const auto& e : elsewhere) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(read(e.at), 0xFFFFFFFFu);
    EXPECT_EQ(read(e.at, pci::kDataPort + 2, 2), 0xFFFFu);
    write(e.at, 0);
  }
  EXPECT_EQ(read(address(2, 0x00)), 0x11111234u);
  // Only a doubleword at CF8h is the address register.
  EXPECT_EQ(io_.in8(pci::kAddressPort), 0xFFu);
  io_.out8(pci::kAddressPort, 0);
  EXPECT_EQ(io_.in32(pci::kAddressPort), address(2, 0x00));
}

}  // namespace
}  // namespace pc
