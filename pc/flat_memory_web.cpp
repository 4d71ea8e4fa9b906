// The flat address space in a browser: the module's own zero-based linear memory, linked
// to begin its data at 1 MiB so the real-mode areas below are the PC's. Heap blocks and
// device memory come from the module's heap; a physical mapping is the address where the
// device's memory lives. Nothing can be guarded or aliased, so the VGA window is a copy of
// its bank, kept in step at every bank switch and before the card's memory is read.
#include <emscripten/heap.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/flat_memory.h"
#include "process/fatal.h"

namespace pc {

namespace {

constexpr uint32_t kDeviceAlignment = 4096;
constexpr uint32_t kWindowAlignment = 4096;  // as a bank offset must be on Linux

uint64_t round_up(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

uint32_t linear_of(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The module must leave the first MiB to the PC: its data, stack and heap lie above it.
void check_layout() {
  static const char here = 0;
  const char local = 0;
  if (linear_of(&here) < kRealModeLimit || linear_of(&local) < kRealModeLimit) {
    process::fatal("the module's memory begins below 1 MiB: link it with -sGLOBAL_BASE=0x100000");
  }
}

}  // namespace

DeviceMemory::DeviceMemory(uint32_t physical, uint32_t size, const char* name)
    : physical_(physical), size_(size) {
  data_ =
      static_cast<uint8_t*>(std::aligned_alloc(kDeviceAlignment, round_up(size, kDeviceAlignment)));
  if (data_ == nullptr)
    process::fatal("cannot create device memory '%s': %s", name, std::strerror(ENOMEM));
  std::memset(data_, 0, size);
}

DeviceMemory::~DeviceMemory() { std::free(data_); }

void DeviceMemory::clear() { std::memset(data_, 0, size_); }  // nothing tells touched from not

struct FlatMemory::Block {
  uint32_t size;  // as asked for
};

struct FlatMemory::Impl {
  std::map<const void*, Block> blocks;
  std::vector<View> views;
  uint32_t vga_offset = 0;
  uint8_t plain[kVgaWindowSize] = {};   // the window's own bytes while a bank is shown
  uint8_t synced[kVgaWindowSize] = {};  // the window as the last step left it
};

FlatMemory::FlatMemory() : impl_(new Impl) {
  check_layout();
  // As fresh as the mappings of a new process: conventional memory, the VGA area, the ROM.
  std::memset(at(kConventionalStart), 0, kRealModeLimit - kConventionalStart);
  rom_alias_ = at(kRomStart);  // no protection to get around
  low_memory_ = new uint8_t[kLowMemorySize]();
}

FlatMemory::~FlatMemory() {
  for (const auto& [pointer, block] : impl_->blocks) std::free(const_cast<void*>(pointer));
  delete[] low_memory_;
  delete impl_;
}

void* FlatMemory::allocate(uint32_t size) {
  const uint64_t rounded = round_up(std::max<uint64_t>(size, 1), 16);
  void* block = nullptr;
  if (heap_limit_ == 0 || heap_in_use_ + size <= heap_limit_) {
    block = std::aligned_alloc(16, static_cast<size_t>(rounded));
  }
  if (block == nullptr) {
    refuse_block(size, std::strerror(ENOMEM));
    return nullptr;
  }
  std::memset(block, 0, static_cast<size_t>(rounded));  // as a fresh page is
  impl_->blocks.emplace(block, Block{size});
  heap_in_use_ += size;
  return block;
}

bool FlatMemory::release(void* block) {
  const auto it = impl_->blocks.find(block);
  if (it == impl_->blocks.end()) return false;
  std::free(block);
  heap_in_use_ -= it->second.size;
  impl_->blocks.erase(it);
  return true;
}

size_t FlatMemory::heap_blocks() const { return impl_->blocks.size(); }

uint32_t FlatMemory::map_physical(uint32_t physical, uint32_t size) {
  DeviceMemory* owner = device_holding(physical, size);
  if (owner == nullptr) return 0;
  const uint32_t linear = linear_of(owner->data() + (physical - owner->physical()));
  impl_->views.push_back(View{linear, physical, size});
  return linear;
}

bool FlatMemory::unmap_physical(uint32_t linear) {
  const auto it = std::find_if(impl_->views.begin(), impl_->views.end(),
                               [&](const View& v) { return v.linear == linear; });
  if (it == impl_->views.end()) return false;
  impl_->views.erase(it);
  return true;
}

std::vector<FlatMemory::View> FlatMemory::views() const { return impl_->views; }

void FlatMemory::set_vga_window(DeviceMemory* device, uint32_t offset) {
  const bool shows_device = device != nullptr && registered(device) &&
                            offset % kWindowAlignment == 0 &&
                            uint64_t{offset} + kVgaWindowSize <= device->size();
  uint8_t* window = at(kVgaWindowStart);
  if (vga_device_ != nullptr) {
    sync_vga_window();  // the bank shown so far keeps what was written through the window
  } else {
    std::memcpy(impl_->plain, window, kVgaWindowSize);
  }
  vga_device_ = shows_device ? device : nullptr;
  impl_->vga_offset = shows_device ? offset : 0;
  const uint8_t* shown = shows_device ? device->data() + offset : impl_->plain;
  std::memcpy(window, shown, kVgaWindowSize);
  std::memcpy(impl_->synced, shown, kVgaWindowSize);
}

void FlatMemory::sync_vga_window() {
  if (vga_device_ == nullptr) return;
  uint8_t* window = at(kVgaWindowStart);
  uint8_t* bank = vga_device_->data() + impl_->vga_offset;
  uint8_t* synced = impl_->synced;
  // Eight bytes at a time: the window is mostly as it was.
  for (uint32_t at_byte = 0; at_byte < kVgaWindowSize; at_byte += 8) {
    uint64_t now, before;
    std::memcpy(&now, window + at_byte, 8);
    std::memcpy(&before, synced + at_byte, 8);
    if (now == before) continue;
    for (uint32_t i = at_byte; i < at_byte + 8; ++i) {
      if (window[i] != synced[i]) bank[i] = window[i];
    }
  }
  std::memcpy(window, bank, kVgaWindowSize);
  std::memcpy(synced, bank, kVgaWindowSize);
}

void FlatMemory::clear_rom() { std::memset(rom_alias_, 0, kRomEnd - kRomStart); }

// All of linear memory can be reached; the first 64 KiB and the ROM count as they do on
// Linux (not there, read-only), so the host refuses the same addresses.
bool FlatMemory::is_mapped(uint32_t linear, uint32_t length) {
  const uint64_t end = uint64_t{linear} + std::max<uint32_t>(length, 1);
  return linear >= kLowMemorySize && end <= emscripten_get_heap_size();
}

bool FlatMemory::is_writable(uint32_t linear, uint32_t length) {
  const uint64_t end = uint64_t{linear} + std::max<uint32_t>(length, 1);
  const bool in_rom = linear < kRomEnd && end > kRomStart;
  return is_mapped(linear, length) && !in_rom;
}

}  // namespace pc
