// The flat 32-bit address space of a zero-based DOS extender, made literal: a linear
// address is a pointer into the low 4 GiB of this process. Conventional memory, the VGA
// window and the video BIOS ROM are fixed mappings at their real-mode addresses; heap
// blocks and views of device memory are mappings placed below 4 GiB, at the same addresses
// on every run of the same program. Anything not mapped faults, as on a protected-mode host.
// In a browser the address space is the module's own zero-based linear memory: the same
// areas at the same addresses, heap blocks and device memory inside it, but no page can be
// guarded or aliased there (see sync_vga_window()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

inline constexpr uint32_t kLowMemorySize = 0x10000;  // vectors and BIOS data: CPU-private
inline constexpr uint32_t kConventionalStart = 0x10000;
inline constexpr uint32_t kConventionalEnd = 0xA0000;  // one past the last byte
inline constexpr uint32_t kVgaWindowStart = 0xA0000;   // 64 KiB graphics window
inline constexpr uint32_t kVgaWindowSize = 0x10000;
inline constexpr uint32_t kVgaAreaEnd = 0xC0000;  // B0000h-BFFFFh: text buffers
inline constexpr uint32_t kRomStart = 0xC0000;
inline constexpr uint32_t kRomEnd = 0x100000;
inline constexpr uint32_t kRealModeLimit = 0x100000;

// Memory a device owns at a physical address. It lives in an anonymous memory file so it
// can be seen several times at once: by the device itself (data()), through the host's
// physical mappings and through the VGA window, all aliases of the same bytes.
class DeviceMemory {
 public:
  DeviceMemory(uint32_t physical, uint32_t size, const char* name);
  ~DeviceMemory();
  DeviceMemory(const DeviceMemory&) = delete;
  DeviceMemory& operator=(const DeviceMemory&) = delete;

  uint8_t* data() const { return data_; }
  uint32_t physical() const { return physical_; }
  // Every byte zero, through every alias. Only what was ever touched can be other than
  // zero, so the cost follows that, not the size: the memory file knows its pages, and
  // the ones never written or read are holes that read as zero already.
  void clear();
  uint32_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  uint32_t physical_;
  uint32_t size_;
  int fd_ = -1;
  uint8_t* data_ = nullptr;
};

class FlatMemory {
 public:
  // Makes the fixed mappings. If any cannot be made, says why on stderr and ends the
  // process: the PC never runs on half a memory map. One FlatMemory exists at a time.
  FlatMemory();
  ~FlatMemory();
  FlatMemory(const FlatMemory&) = delete;
  FlatMemory& operator=(const FlatMemory&) = delete;

  static uint8_t* at(uint32_t linear) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(linear));
  }

  // Heap: blocks below 4 GiB, 16-byte aligned, each ending flush against a guard page
  // (its size rounded up to 16 bytes) with a guard page before it too. Null when refused,
  // with the reason in last_error().
  void* allocate(uint32_t size);
  bool release(void* block);  // false for a pointer that is no live block
  size_t heap_blocks() const;
  // Tests: the heap holds at most `bytes` (the sizes asked for); 0 lifts the limit.
  void limit_heap(uint64_t bytes) { heap_limit_ = bytes; }
  const std::string& last_error() const { return last_error_; }

  // Physical device memory. The host's physical mapping makes views only of registered
  // ranges; a view is a real alias, and once unmapped its addresses fault again.
  void add_device(DeviceMemory* device);
  void remove_device(DeviceMemory* device);
  uint32_t map_physical(uint32_t physical, uint32_t size);  // linear address, 0 when refused
  bool unmap_physical(uint32_t linear);                     // false for no such view
  struct View {
    uint32_t linear, physical, size;
  };
  std::vector<View> views() const;

  // The 64 KiB window at A0000h shows `device` from `offset` (a multiple of 64 KiB, the
  // card's bank), or plain memory when `device` is null. An offset past the device's end,
  // or a device not registered, shows plain memory too: such a bank decodes nothing.
  void set_vga_window(DeviceMemory* device, uint32_t offset);
  // Brings the VGA window and the bank behind it into step before the device's memory is
  // read or after it was written other than through the window: a byte written through the
  // window since the last step reaches the bank, and the window then shows the bank. On
  // Linux the window is an alias of the bank and this does nothing; in a browser, which
  // cannot alias memory, the window is a copy kept so.
  void sync_vga_window();

  // The video BIOS ROM, C0000h-FFFFFh: read-only to the program, writable here for the
  // PC (loading an image, a ROM patching itself while it initialises).
  uint8_t* rom_for_writing() const { return rom_alias_; }
  // Every byte of the ROM zero, as in a new FlatMemory; where it is so already, nothing is
  // written (on Linux the ROM's pages never written are no memory at all).
  void clear_rom();

  // The first 64 KiB as an emulated CPU sees it; the program never sees it.
  uint8_t* low_memory() const { return low_memory_; }

  // The real-mode address space as BIOS code sees it: the pointer for real-mode linear
  // addresses [linear, linear + length), or null when the range leaves the first MiB or
  // crosses between the CPU-private first 64 KiB, conventional memory, the VGA area and
  // the ROM. ROM addresses give the read-only view; write through rom_for_writing().
  uint8_t* real_mode_pointer(uint32_t linear, uint32_t length) const;

  // Whether [linear, linear + length) is mapped in this process (any protection).
  static bool is_mapped(uint32_t linear, uint32_t length);
  // Whether [linear, linear + length) can be read and written without a fault.
  static bool is_writable(uint32_t linear, uint32_t length);

 private:
  struct Block;
  struct Impl;
  bool registered(const DeviceMemory* device) const;
  // The registered device whose memory holds [physical, physical + size), or null.
  DeviceMemory* device_holding(uint32_t physical, uint32_t size) const;

  // A refused heap block: its reason in last_error(), worded as the DOS runtime words it.
  void refuse_block(uint32_t size, const char* reason);

  Impl* impl_ = nullptr;  // the platform's
  std::vector<DeviceMemory*> devices_;
  DeviceMemory* vga_device_ = nullptr;  // whose bank the window shows, if any
  uint8_t* low_memory_ = nullptr;
  uint8_t* rom_alias_ = nullptr;
  std::string last_error_;
  uint64_t heap_limit_ = 0;
  uint64_t heap_in_use_ = 0;
};

}  // namespace pc
