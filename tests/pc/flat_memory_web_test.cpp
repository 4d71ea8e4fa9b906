// The flat address space as the browser build has it, run in WebAssembly under Node.js:
// the real-mode areas in the module's own memory below its data, heap blocks and device
// memory from its heap, a physical mapping where the device's memory lives, and the VGA
// window kept in step with its bank, down to the card's scan-out.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pc/flat_memory.h"
#include "pc/machine.h"

namespace {

using pc::FlatMemory;

uint8_t module_record[64];

TEST(FlatMemoryWebTest, TheRealModeAreasLieBelowTheModulesOwnMemory) {
  FlatMemory memory;
  EXPECT_GE(reinterpret_cast<uintptr_t>(module_record), pc::kRealModeLimit);
  int local = 0;
  EXPECT_GE(reinterpret_cast<uintptr_t>(&local), pc::kRealModeLimit);
  uint8_t* conventional = FlatMemory::at(pc::kConventionalStart);
  EXPECT_EQ(conventional[0], 0);
  conventional[0] = 0x5A;
  EXPECT_EQ(memory.real_mode_pointer(pc::kConventionalStart, 1), conventional);
  // The first 64 KiB is the emulated CPU's own, not the program's address 0.
  EXPECT_NE(memory.real_mode_pointer(0x400, 2), FlatMemory::at(0x400));
  EXPECT_EQ(memory.rom_for_writing(), FlatMemory::at(pc::kRomStart));

  EXPECT_FALSE(FlatMemory::is_writable(0, 4));
  EXPECT_FALSE(FlatMemory::is_writable(pc::kRomStart + 16, 4));
  EXPECT_TRUE(FlatMemory::is_writable(pc::kConventionalStart, 0x1000));
  EXPECT_TRUE(FlatMemory::is_writable(static_cast<uint32_t>(uintptr_t(module_record)), 64));
  EXPECT_FALSE(FlatMemory::is_mapped(0xFFFFFF00u, 0x100));
}

TEST(FlatMemoryWebTest, HeapBlocksAreZeroedAlignedDistinctAndAccounted) {
  FlatMemory memory;
  auto* a = static_cast<uint8_t*>(memory.allocate(100));
  auto* b = static_cast<uint8_t*>(memory.allocate(1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_GE(reinterpret_cast<uintptr_t>(a), pc::kRealModeLimit);
  EXPECT_TRUE(a + 100 <= b || b + 1 <= a);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0) << i;
  EXPECT_EQ(memory.heap_blocks(), 2u);
  EXPECT_TRUE(memory.release(a));
  EXPECT_FALSE(memory.release(a));
  EXPECT_FALSE(memory.release(module_record));

  memory.limit_heap(1000);
  EXPECT_EQ(memory.allocate(1000), nullptr);
  EXPECT_EQ(memory.last_error(), std::string("heap block of 1000 bytes: ") + std::strerror(ENOMEM));
  EXPECT_NE(memory.allocate(999), nullptr);
}

class DeviceTest : public testing::Test {
 protected:
  DeviceTest() { memory.add_device(&device); }
  FlatMemory memory;
  pc::DeviceMemory device{0xE0000000u, 1u << 20, "test device"};
  uint8_t* window = FlatMemory::at(pc::kVgaWindowStart);
};

TEST_F(DeviceTest, APhysicalMappingIsWhereTheDevicesMemoryLives) {
  const uint32_t linear = memory.map_physical(0xE0001234u, 0x2000);
  EXPECT_EQ(FlatMemory::at(linear), device.data() + 0x1234);
  ASSERT_EQ(memory.views().size(), 1u);
  EXPECT_EQ(memory.views()[0].physical, 0xE0001234u);
  EXPECT_EQ(memory.map_physical(0xD0000000u, 0x1000), 0u);
  EXPECT_EQ(memory.map_physical(0xE00FF000u, 0x2000), 0u);
  EXPECT_FALSE(memory.unmap_physical(linear + 1));
  EXPECT_TRUE(memory.unmap_physical(linear));
  EXPECT_TRUE(memory.views().empty());
  memory.remove_device(&device);
  EXPECT_EQ(memory.map_physical(0xE0000000u, 0x1000), 0u);
}

TEST_F(DeviceTest, TheWindowIsACopyOfItsBankKeptInStep) {
  window[7] = 0x11;  // plain memory
  device.data()[0x10000 + 1] = 0x33;
  memory.set_vga_window(&device, 0x10000);
  EXPECT_EQ(window[1], 0x33);
  window[0] = 0x22;
  device.data()[0x10000 + 2] = 0x55;
  EXPECT_EQ(window[2], 0);  // a copy: the bank's bytes come in at the next step
  memory.sync_vga_window();
  EXPECT_EQ(device.data()[0x10000], 0x22);  // written through the window
  EXPECT_EQ(window[2], 0x55);               // written to the bank
  // Where both were written since the last step, the window's byte wins.
  window[3] = 0x66;
  device.data()[0x10000 + 3] = 0x77;
  memory.sync_vga_window();
  EXPECT_EQ(device.data()[0x10000 + 3], 0x66);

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

TEST(FlatMemoryWebTest, TheCardShowsWhatWasWrittenThroughTheWindow) {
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
