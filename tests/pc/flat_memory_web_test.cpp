// The flat address space as the browser build has it, run in WebAssembly under Node.js,
// beside what every platform holds (flat_memory_test.cpp): the real-mode areas in the
// module's own memory below its data, a physical mapping where the device's memory lives,
// and the VGA window a copy of its bank kept in step.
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
  EXPECT_EQ(memory.rom_for_writing(), FlatMemory::at(pc::kRomStart));
  EXPECT_FALSE(FlatMemory::is_mapped(0xFFFFFF00u, 0x100));  // past the module's memory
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
  EXPECT_TRUE(memory.unmap_physical(linear));
}

// Between steps each side keeps its own bytes; where both were written since the last
// step, the window's byte wins.
TEST_F(DeviceTest, TheWindowIsACopyOfItsBankKeptInStep) {
  memory.set_vga_window(&device, 0x10000);
  device.data()[0x10000 + 2] = 0x55;
  EXPECT_EQ(window[2], 0);  // a copy: the bank's bytes come in at the next step
  window[3] = 0x66;
  device.data()[0x10000 + 3] = 0x77;
  memory.sync_vga_window();
  EXPECT_EQ(window[2], 0x55);
  EXPECT_EQ(device.data()[0x10000 + 3], 0x66);
  memory.set_vga_window(&device, 0);
  memory.remove_device(&device);
}

}  // namespace
