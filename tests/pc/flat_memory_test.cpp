// The flat address space: what is mapped where, what faults, ROM protection, device views
// and the VGA window as aliases of device memory, and heap blocks between guard pages.
#include "pc/flat_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fault_expectation.h"

extern "C" const char __executable_start[];  // the linker's: the image's first byte

namespace {

using fault_expectation::read_byte;
using fault_expectation::write_byte;
using pc::FlatMemory;

const uintptr_t kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
uint8_t module_record[64];  // the program's own data: linear like everything else

TEST(FlatMemoryTest, RealModeAreasLieAtTheirAddresses) {
  FlatMemory memory;
  // A real-mode segment S is at S * 16, and BIOS code sees the same bytes.
  const uint32_t segment = 0x9F00;
  std::memcpy(FlatMemory::at(segment * 16), "block", 6);
  EXPECT_STREQ(reinterpret_cast<char*>(memory.real_mode_pointer(0x9F000, 6)), "block");
  EXPECT_EQ(memory.real_mode_pointer(0x9F000, 0x1000), FlatMemory::at(0x9F000));
  EXPECT_EQ(memory.real_mode_pointer(0x400, 2), memory.low_memory() + 0x400);
  EXPECT_EQ(memory.real_mode_pointer(0xB8000, 4000), FlatMemory::at(0xB8000));

  struct Range {
    uint32_t linear, length;
    bool mapped;
  };
  for (const Range& r :
       {Range{0x10000, 0x90000, true}, Range{0xA0000, 0x20000, true}, Range{0xC0000, 0x40000, true},
        Range{0, 1, false}, Range{0xF000, 0x1000, false}, Range{0x100000, 1, false},
        Range{0xFF000, 0x2000, false}}) {
    EXPECT_EQ(FlatMemory::is_mapped(r.linear, r.length), r.mapped) << std::hex << r.linear;
  }
}

TEST(FlatMemoryTest, RealModePointerStaysInsideOneArea) {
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

TEST(FlatMemoryTest, UnmappedAddressesAndTheRomFault) {
  FlatMemory memory;
  EXPECT_FAULT_AT(read_byte(0x8), 0x8);  // null and its page: the CPU's private 64 KiB
  EXPECT_FAULT_AT(read_byte(0xFFFF), 0xFFFF);
  EXPECT_FAULT_AT(read_byte(0x100000), 0x100000);  // just past the ROM
  EXPECT_FAULT_AT(write_byte(0xC0000, 1), 0xC0000);
  EXPECT_FAULT_AT(write_byte(0xFFFFF, 1), 0xFFFFF);
}

TEST(FlatMemoryTest, RomIsWritableThroughItsAlias) {
  FlatMemory memory;
  std::memcpy(memory.rom_for_writing() + 0x100, "VBE", 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(FlatMemory::at(0xC0100)), "VBE");
  EXPECT_EQ(memory.real_mode_pointer(0xC0100, 4), FlatMemory::at(0xC0100));
}

TEST(FlatMemoryTest, WritableMeansReadableAndWritableThroughout) {
  FlatMemory memory;
  void* block = memory.allocate(100);
  const auto at = [](const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  EXPECT_TRUE(FlatMemory::is_writable(at(module_record), sizeof module_record));
  // From the program's records on past the image's end, into addresses nothing maps.
  EXPECT_FALSE(FlatMemory::is_writable(at(module_record), 0xFFFFF000u - at(module_record)));
  EXPECT_TRUE(FlatMemory::is_writable(0x10000, 0xB0000));  // conventional through VGA
  EXPECT_TRUE(FlatMemory::is_writable(at(block), 112));
  EXPECT_FALSE(FlatMemory::is_writable(at(block), 113));  // into the guard page
  EXPECT_FALSE(FlatMemory::is_writable(0xBFFF0, 0x20));   // into the ROM
  EXPECT_FALSE(FlatMemory::is_writable(0, 50));
  EXPECT_FALSE(FlatMemory::is_writable(0xFFFFFFF0, 0x20));
}

TEST(FlatMemoryTest, HeapBlocksEndFlushAgainstAGuardPage) {
  FlatMemory memory;
  auto* block = static_cast<uint8_t*>(memory.allocate(100));
  ASSERT_NE(block, nullptr);
  const auto address = reinterpret_cast<uintptr_t>(block);
  EXPECT_EQ(address % 16, 0u);
  EXPECT_LT(address + 112, uintptr_t{1} << 32);
  std::memset(block, 0xAB, 112);  // the size rounded up to 16 is all usable
  EXPECT_EQ(memory.heap_blocks(), 1u);

  EXPECT_FAULT_AT(write_byte(address + 112, 1), address + 112);
  const uintptr_t before = address / kPage * kPage - 1;
  EXPECT_FAULT_AT(read_byte(before), before);

  EXPECT_TRUE(memory.release(block));
  EXPECT_FALSE(memory.release(block));
  EXPECT_EQ(memory.heap_blocks(), 0u);
  EXPECT_FAULT_AT(read_byte(address), address);
}

TEST(FlatMemoryTest, HeapGivesDistinctBlocksAndRefusesWhatCannotFit) {
  FlatMemory memory;
  void* a = memory.allocate(0);
  void* b = memory.allocate(307200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(memory.allocate(0xFFFFFFF0u), nullptr);
  EXPECT_NE(memory.last_error().find("4294967280 bytes"), std::string::npos) << memory.last_error();
}

// The same sequence of requests gets the same addresses on every run, so what a program logs
// of its addresses repeats; a freed block's addresses are not handed out again at once.
TEST(FlatMemoryTest, AddressesRepeatFromRunToRun) {
  auto run = [] {
    FlatMemory memory;
    pc::DeviceMemory device{0xE0000000u, 1u << 20, "test device"};
    memory.add_device(&device);
    std::vector<uintptr_t> seen;
    void* first = memory.allocate(307200);
    seen.push_back(reinterpret_cast<uintptr_t>(first));
    seen.push_back(memory.map_physical(0xE0000000u, 1u << 20));
    memory.release(first);
    seen.push_back(reinterpret_cast<uintptr_t>(memory.allocate(153600)));
    memory.remove_device(&device);
    return seen;
  };
  const std::vector<uintptr_t> once = run();
  EXPECT_EQ(run(), once);
  EXPECT_NE(once[2], once[0]);
  // All below the program's image, past whose end the C runtime's heap begins wherever
  // the kernel's randomisation puts it: no allocation of the host's can take them first.
  const auto image = reinterpret_cast<uintptr_t>(__executable_start);
  EXPECT_LT(image, reinterpret_cast<uintptr_t>(sbrk(0)));
  for (uintptr_t a : once) {
    EXPECT_LT(a + (1u << 20), image) << std::hex << a;
    EXPECT_LT(a, uintptr_t{1} << 31);
  }
}

class DeviceViewTest : public testing::Test {
 protected:
  DeviceViewTest() { memory.add_device(&device); }
  FlatMemory memory;
  pc::DeviceMemory device{0xE0000000u, 1u << 20, "test device"};
};

TEST_F(DeviceViewTest, AViewAliasesTheDevicesMemory) {
  const uint32_t linear = memory.map_physical(0xE0001234u, 0x2000);
  ASSERT_NE(linear, 0u);
  EXPECT_EQ(linear % kPage, 0x234u);
  FlatMemory::at(linear)[0] = 0x5A;
  EXPECT_EQ(device.data()[0x1234], 0x5A);
  device.data()[0x3233] = 0xC3;  // the last byte of the view
  EXPECT_EQ(FlatMemory::at(linear)[0x1FFF], 0xC3);

  ASSERT_EQ(memory.views().size(), 1u);
  EXPECT_EQ(memory.views()[0].linear, linear);
  EXPECT_EQ(memory.views()[0].physical, 0xE0001234u);
  EXPECT_EQ(memory.views()[0].size, 0x2000u);
}

TEST_F(DeviceViewTest, AnUnmappedViewFaultsAgain) {
  const uint32_t linear = memory.map_physical(0xE0000000u, 0x10000);
  ASSERT_NE(linear, 0u);
  EXPECT_FALSE(memory.unmap_physical(linear + 16));
  EXPECT_TRUE(memory.unmap_physical(linear));
  EXPECT_FALSE(memory.unmap_physical(linear));
  EXPECT_TRUE(memory.views().empty());
  EXPECT_FAULT_AT(read_byte(linear), linear);
}

TEST_F(DeviceViewTest, OnlyRegisteredDeviceMemoryIsMapped) {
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

TEST_F(DeviceViewTest, TheVgaWindowShowsABankOrPlainMemory) {
  uint8_t* window = FlatMemory::at(pc::kVgaWindowStart);
  window[7] = 0x11;  // plain memory
  memory.set_vga_window(&device, 0x10000);
  window[0] = 0x22;
  EXPECT_EQ(device.data()[0x10000], 0x22);
  device.data()[0x1FFFF] = 0x33;
  EXPECT_EQ(window[0xFFFF], 0x33);

  memory.set_vga_window(nullptr, 0);
  EXPECT_EQ(window[7], 0x11);               // the plain memory kept its contents
  memory.set_vga_window(&device, 0xF8000);  // past the device's end: plain memory
  EXPECT_EQ(window[7], 0x11);
  memory.set_vga_window(&device, 0);
  memory.remove_device(&device);
  EXPECT_EQ(window[7], 0x11);
}

TEST(FlatMemoryDeathTest, ASecondMapOfTheFixedAreasStopsClearly) {
  FlatMemory memory;
  EXPECT_EXIT(FlatMemory second, testing::ExitedWithCode(70),
              "pc: cannot map conventional memory at 10000h-9FFFFh: the addresses are already "
              "in use");
}

}  // namespace
