// The flat address space as Linux has it, beside what every platform holds
// (flat_memory_test.cpp): what is mapped and what faults, the ROM read-only to the program,
// heap blocks between guard pages at the same addresses on every run, and device views and
// the VGA window as real aliases of device memory.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fault_expectation.h"
#include "pc/flat_memory.h"
#include "process/own_lines.h"

extern "C" const char __executable_start[];  // the linker's: the image's first byte

namespace {

using fault_expectation::read_byte;
using fault_expectation::write_byte;
using pc::FlatMemory;

const uintptr_t kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
uint8_t module_record[64];  // the program's own data: linear like everything else

TEST(FlatMemoryTest, OnlyTheFixedAreasAreMapped) {
  FlatMemory memory;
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

TEST(FlatMemoryTest, UnmappedAddressesAndTheRomFault) {
  FlatMemory memory;
  EXPECT_FAULT_AT(read_byte(0x8), 0x8);  // null and its page: the CPU's private 64 KiB
  EXPECT_FAULT_AT(read_byte(0xFFFF), 0xFFFF);
  EXPECT_FAULT_AT(read_byte(0x100000), 0x100000);  // just past the ROM
  EXPECT_FAULT_AT(write_byte(0xC0000, 1), 0xC0000);
  EXPECT_FAULT_AT(write_byte(0xFFFFF, 1), 0xFFFFF);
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

// A view is a mapping of its own, at the same offset into its page as the physical address,
// whose pages are the device's.
TEST_F(DeviceViewTest, AViewAliasesTheDevicesMemory) {
  const uint32_t linear = memory.map_physical(0xE0001234u, 0x2000);
  ASSERT_NE(linear, 0u);
  EXPECT_EQ(linear % kPage, 0x234u);
  EXPECT_NE(FlatMemory::at(linear), device.data() + 0x1234);
  FlatMemory::at(linear)[1] = 0x5B;
  EXPECT_EQ(device.data()[0x1235], 0x5B);
}

TEST_F(DeviceViewTest, AnUnmappedViewFaultsAgain) {
  const uint32_t linear = memory.map_physical(0xE0000000u, 0x10000);
  ASSERT_NE(linear, 0u);
  EXPECT_TRUE(memory.unmap_physical(linear));
  EXPECT_FAULT_AT(read_byte(linear), linear);
}

// The window is the bank itself: each side sees the other's writes at once, with no step
// between them.
TEST_F(DeviceViewTest, TheVgaWindowIsAnAliasOfItsBank) {
  uint8_t* window = FlatMemory::at(pc::kVgaWindowStart);
  memory.set_vga_window(&device, 0x10000);
  window[0] = 0x22;
  EXPECT_EQ(device.data()[0x10000], 0x22);
  device.data()[0x1FFFF] = 0x33;
  EXPECT_EQ(window[0xFFFF], 0x33);
  window[3] = 0x66;  // both written: the last write is the byte
  device.data()[0x10003] = 0x77;
  EXPECT_EQ(window[3], 0x77);
  memory.set_vga_window(&device, 0);
  memory.remove_device(&device);
}

TEST(FlatMemoryDeathTest, ASecondMapOfTheFixedAreasStopsClearly) {
  FlatMemory memory;
  EXPECT_EXIT(FlatMemory second, testing::ExitedWithCode(70),
              "pc: cannot map conventional memory at 10000h-9FFFFh: the addresses are already "
              "in use");
}

// Device memory that cannot be had stops the PC as its other failures do: status 70, its
// line begun afresh after what the program left mid-line on standard error.
void make_device_memory_without_descriptors() {
  std::fputs("farewell", stderr);
  std::fflush(stderr);
  process::note_standard_error_mid_line(STDERR_FILENO, true);
  const rlimit no_descriptors = {0, 0};
  setrlimit(RLIMIT_NOFILE, &no_descriptors);
  pc::DeviceMemory device{0xE0000000u, 1u << 20, "test device"};
}

TEST(FlatMemoryDeathTest, DeviceMemoryThatCannotBeHadStopsClearly) {
  EXPECT_EXIT(make_device_memory_without_descriptors(), testing::ExitedWithCode(70),
              "farewell\npc: cannot create device memory 'test device': memfd_create: " +
                  std::string(std::strerror(EMFILE)));
}

}  // namespace
