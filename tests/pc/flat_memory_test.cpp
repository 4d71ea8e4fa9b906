// What the flat address space is on every platform, the same cases built into the native
// suite and into the browser's (tests/web/): the real-mode areas at their addresses, the
// ROM written through its alias, heap blocks, physical mappings of registered device
// memory, and the VGA window showing its bank once the two are in step, down to the card's
// scan-out. How a platform keeps them (guard pages and aliases on Linux, copies in the
// browser) is tested beside it, in flat_memory_linux_test.cpp and flat_memory_web_test.cpp.
#include "pc/flat_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/machine.h"

namespace {

using pc::FlatMemory;

uint8_t module_record[64];  // the program's own data: linear like everything else

uint32_t linear_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(FlatMemoryContract, RealModeAreasLieAtTheirAddresses) {
  FlatMemory memory;
  // A real-mode segment S is at S * 16, and BIOS code sees the same bytes.
  const uint32_t segment = 0x9F00;
  std::memcpy(FlatMemory::at(segment * 16), "block", 6);
  EXPECT_STREQ(reinterpret_cast<char*>(memory.real_mode_pointer(0x9F000, 6)), "block");
  EXPECT_EQ(memory.real_mode_pointer(0x9F000, 0x1000), FlatMemory::at(0x9F000));
  EXPECT_EQ(memory.real_mode_pointer(0xB8000, 4000), FlatMemory::at(0xB8000));
  // The first 64 KiB is the emulated CPU's own, not the program's address 0.
  EXPECT_EQ(memory.real_mode_pointer(0x400, 2), memory.low_memory() + 0x400);
  EXPECT_NE(memory.real_mode_pointer(0x400, 2), FlatMemory::at(0x400));
}

TEST(FlatMemoryContract, RealModePointerStaysInsideOneArea) {
  FlatMemory memory;
  struct Range {
    uint32_t linear, length;
  };
  for (const Range& r : {Range{0xFFF0, 0x20}, Range{0x9FFF0, 0x20}, Range{0xBFFFF, 2},
                         Range{0xFFFFF, 2}, Range{0x100000, 1}, Range{0xFFFFFFFF, 2}}) {
    EXPECT_EQ(memory.real_mode_pointer(r.linear, r.length), nullptr) << std::hex << r.linear;
  }
  EXPECT_NE(memory.real_mode_pointer(0xFFFFF, 1), nullptr);
}

TEST(FlatMemoryContract, RomIsWritableThroughItsAliasAndReadOnlyToTheProgram) {
  FlatMemory memory;
  std::memcpy(memory.rom_for_writing() + 0x100, "VBE", 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(FlatMemory::at(0xC0100)), "VBE");
  EXPECT_EQ(memory.real_mode_pointer(0xC0100, 4), FlatMemory::at(0xC0100));

  EXPECT_FALSE(FlatMemory::is_writable(pc::kRomStart + 16, 4));
  EXPECT_FALSE(FlatMemory::is_writable(0, 4));
  EXPECT_TRUE(FlatMemory::is_writable(pc::kConventionalStart, 0x1000));
  EXPECT_TRUE(FlatMemory::is_writable(linear_of(module_record), sizeof module_record));
}

TEST(FlatMemoryContract, HeapBlocksAreZeroedAlignedDistinctAndAccounted) {
  FlatMemory memory;
  auto* a = static_cast<uint8_t*>(memory.allocate(100));
  auto* b = static_cast<uint8_t*>(memory.allocate(1));
  auto* none = static_cast<uint8_t*>(memory.allocate(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_GE(reinterpret_cast<uintptr_t>(a), pc::kRealModeLimit);
  EXPECT_TRUE(a + 100 <= b || b + 1 <= a);
  EXPECT_NE(none, a);
  EXPECT_NE(none, b);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0) << i;
  EXPECT_EQ(memory.heap_blocks(), 3u);
  EXPECT_TRUE(memory.release(a));
  EXPECT_FALSE(memory.release(a));
  EXPECT_FALSE(memory.release(module_record));
  EXPECT_EQ(memory.heap_blocks(), 2u);

  EXPECT_EQ(memory.allocate(0xFFFFFFF0u), nullptr);
  EXPECT_NE(memory.last_error().find("4294967280 bytes"), std::string::npos) << memory.last_error();
  memory.limit_heap(1000);
  EXPECT_EQ(memory.allocate(1000), nullptr);
  EXPECT_EQ(memory.last_error(), std::string("heap block of 1000 bytes: ") + std::strerror(ENOMEM));
  EXPECT_NE(memory.allocate(999), nullptr);
}

class DeviceContract : public testing::Test {
 protected:
  DeviceContract() { memory.add_device(&device); }
  FlatMemory memory;
  pc::DeviceMemory device{0xE0000000u, 1u << 20, "test device"};
  uint8_t* window = FlatMemory::at(pc::kVgaWindowStart);
};

TEST_F(DeviceContract, APhysicalMappingShowsTheDevicesMemory) {
  const uint32_t linear = memory.map_physical(0xE0001234u, 0x2000);
  ASSERT_NE(linear, 0u);
  FlatMemory::at(linear)[0] = 0x5A;
  EXPECT_EQ(device.data()[0x1234], 0x5A);
  device.data()[0x3233] = 0xC3;  // the last byte of the mapping
  EXPECT_EQ(FlatMemory::at(linear)[0x1FFF], 0xC3);
  ASSERT_EQ(memory.views().size(), 1u);
  EXPECT_EQ(memory.views()[0].linear, linear);
  EXPECT_EQ(memory.views()[0].physical, 0xE0001234u);
  EXPECT_EQ(memory.views()[0].size, 0x2000u);

  EXPECT_FALSE(memory.unmap_physical(linear + 16));
  EXPECT_TRUE(memory.unmap_physical(linear));
  EXPECT_FALSE(memory.unmap_physical(linear));
  EXPECT_TRUE(memory.views().empty());
}

TEST_F(DeviceContract, OnlyRegisteredDeviceMemoryIsMapped) {
  struct Request {
    uint32_t physical, size;
  };
  for (const Request& r : {Request{0xE0000000u, 0}, Request{0xD0000000u, 0x1000},
                           Request{0xE00FF000u, 0x2000}, Request{0xFFFFF000u, 0x2000}}) {
    EXPECT_EQ(memory.map_physical(r.physical, r.size), 0u) << std::hex << r.physical;
  }
  EXPECT_NE(memory.map_physical(0xE00FF000u, 0x1000), 0u);  // up to the last byte
  memory.remove_device(&device);
  EXPECT_EQ(memory.map_physical(0xE0000000u, 0x1000), 0u);
}

// Once in step (sync_vga_window()), the window and its bank hold the same bytes, whichever
// side was written; plain memory keeps its own behind a window that shows no bank.
TEST_F(DeviceContract, TheWindowShowsItsBankOnceInStep) {
  window[7] = 0x11;  // plain memory
  device.data()[0x10000 + 1] = 0x33;
  memory.set_vga_window(&device, 0x10000);
  EXPECT_EQ(window[1], 0x33);
  window[0] = 0x22;
  device.data()[0x10000 + 2] = 0x55;
  device.data()[0x1FFFF] = 0x44;
  memory.sync_vga_window();
  EXPECT_EQ(device.data()[0x10000], 0x22);  // written through the window
  EXPECT_EQ(window[2], 0x55);               // written to the bank
  EXPECT_EQ(window[0xFFFF], 0x44);

  window[4] = 0x88;  // a bank switch takes what was written with it
  memory.set_vga_window(&device, 0x20000);
  EXPECT_EQ(device.data()[0x10000 + 4], 0x88);
  memory.set_vga_window(nullptr, 0);
  EXPECT_EQ(window[7], 0x11);               // the plain memory kept its contents
  memory.set_vga_window(&device, 0xF8000);  // past the device's end: plain memory
  EXPECT_EQ(window[7], 0x11);
  memory.set_vga_window(&device, 0);
  memory.remove_device(&device);
  EXPECT_EQ(window[7], 0x11);
}

TEST(FlatMemoryContract, TheCardShowsWhatWasWrittenThroughTheWindow) {
  pc::Machine machine{pc::MachineConfig{}};
  pc::CpuRegisters regs;
  regs.eax = 0x0013;  // VGA mode 13h: the picture is the window
  machine.run_real_mode(0x10, regs);
  FlatMemory::at(pc::kVgaWindowStart)[321] = 9;
  const pc::Scanout shown = machine.card().scanout();
  ASSERT_FALSE(shown.console);
  EXPECT_EQ(shown.pixels[321], 9);
  EXPECT_EQ(machine.card().memory().data()[321], 9);
}

}  // namespace
