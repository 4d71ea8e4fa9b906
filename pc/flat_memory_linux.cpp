// The flat address space on Linux: fixed mappings at the real-mode addresses, heap blocks
// between guard pages, and views of device memory, all below 4 GiB of this process.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "pc/flat_memory.h"
#include "process/fatal.h"

namespace pc {

namespace {

constexpr uint64_t kFourGiB = 1ull << 32;
constexpr uint32_t kRomSize = kRomEnd - kRomStart;

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }
uint64_t round_up(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

uint8_t* linear_pointer(uint64_t linear) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(linear));
}

// One of the mappings the PC cannot run without: made at its address or not at all.
void map_fixed(uint32_t linear, uint32_t size, int prot, int flags, int fd, const char* what) {
  void* want = linear_pointer(linear);
  void* got = mmap(want, size, prot, flags | MAP_FIXED_NOREPLACE, fd, 0);
  if (got == MAP_FAILED) {
    const int error = errno;
    const char* why = error == EEXIST ? "the addresses are already in use"
                      : error == EPERM
                          ? "the kernel keeps these addresses from processes (vm.mmap_min_addr)"
                          : std::strerror(error);
    process::fatal("cannot map %s at %05Xh-%05Xh: %s", what, linear, linear + size - 1, why);
  }
  if (got != want) {  // a kernel without MAP_FIXED_NOREPLACE takes the address as a hint
    munmap(got, size);
    process::fatal("cannot map %s at %05Xh-%05Xh: the kernel placed it elsewhere", what, linear,
                   linear + size - 1);
  }
}

int make_memory_file(const char* name, uint32_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    process::fatal("cannot create the memory of %s: %s", name, std::strerror(errno));
  }
  return fd;
}

// Heap blocks and device views are placed in this range, each after the last, so the same
// program gets the same addresses on every run. It ends where the program's image begins
// (the build links it at 1 GiB): the kernel puts the C runtime's heap past the image's end,
// at a randomised distance, and its other mappings far above 4 GiB, so nothing of the
// process's own ever lies here. It lies below 2 GiB, where the sanitizers' shadow memory
// does not reach.
extern "C" const char __executable_start[];  // the linker's: the image's first byte
// The image's initialised and zero-filled data, from the C runtime's first data byte to the
// linker's end of the image: the program's own records, mapped for reading and writing from
// the process's start to its end, so a range inside them needs no question to the kernel.
extern "C" const char __data_start[], _end[];
constexpr uint64_t kArenaStart = 0x10000000;
constexpr uint64_t kArenaLeast = 0x10000000;  // the least room that an image may leave
constexpr uint64_t kArenaStep = 0x100000;     // past something already mapped, in 1 MiB steps

uint64_t arena_end() {
  return reinterpret_cast<uintptr_t>(__executable_start) / kArenaStep * kArenaStep;
}

// An address range with a PROT_NONE page on either side, placed at `cursor` or after it.
// Freed ranges are not reused until the arena has been gone through once, so a stale
// address faults instead of reaching a newer block.
uint8_t* reserve_guarded(uint64_t inner_length, uint64_t& cursor) {
  const uint64_t length = inner_length + 2 * page_size();
  const uint64_t end = arena_end();
  if (length > end - kArenaStart) {
    errno = ENOMEM;
    return nullptr;
  }
  bool wrapped = false;
  for (;;) {
    if (cursor + length > end) {
      if (wrapped) {
        errno = ENOMEM;
        return nullptr;
      }
      cursor = kArenaStart;
      wrapped = true;
    }
    void* want = linear_pointer(cursor);
    void* got = mmap(want, length, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == want) {
      cursor += length;
      return static_cast<uint8_t*>(got);
    }
    if (got != MAP_FAILED) {
      munmap(got, length);  // taken as a hint and placed elsewhere: try further on
    } else if (errno != EEXIST) {
      return nullptr;
    }
    cursor = round_up(cursor + 1, kArenaStep);
  }
}

}  // namespace

struct FlatMemory::Block {
  uint8_t* base;  // the leading guard page
  size_t length;  // guard pages included
  uint32_t size;  // as asked for
};

struct FlatMemory::Impl {
  struct MappedView {
    View view;
    uint8_t* base;  // the leading guard page
    size_t length;
  };
  int vga_plain_fd = -1;  // what the VGA window shows when no device is behind it
  int rom_fd = -1;
  std::map<const void*, Block> blocks;
  std::vector<MappedView> views;
  uint64_t arena_cursor = kArenaStart;  // where the next block or view is placed
};

FlatMemory::FlatMemory() : impl_(new Impl) {
  if (arena_end() < kArenaStart + kArenaLeast) {
    process::fatal(
        "the program's image starts at %lXh, which leaves the PC's heap no room below it: "
        "it must be linked at 40000000h (-Wl,-Ttext-segment=0x40000000)",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(__executable_start)));
  }
  constexpr int kReadWrite = PROT_READ | PROT_WRITE;
  constexpr int kPrivate = MAP_PRIVATE | MAP_ANONYMOUS;
  map_fixed(kConventionalStart, kConventionalEnd - kConventionalStart, kReadWrite, kPrivate, -1,
            "conventional memory");
  impl_->vga_plain_fd = make_memory_file("vga window", kVgaWindowSize);
  map_fixed(kVgaWindowStart, kVgaWindowSize, kReadWrite, MAP_SHARED, impl_->vga_plain_fd,
            "the VGA window");
  map_fixed(kVgaWindowStart + kVgaWindowSize, kVgaAreaEnd - kVgaWindowStart - kVgaWindowSize,
            kReadWrite, kPrivate, -1, "the VGA text area");
  impl_->rom_fd = make_memory_file("video bios rom", kRomSize);
  map_fixed(kRomStart, kRomSize, PROT_READ, MAP_SHARED, impl_->rom_fd, "the video BIOS ROM");

  void* alias = mmap(nullptr, kRomSize, kReadWrite, MAP_SHARED, impl_->rom_fd, 0);
  void* low = mmap(nullptr, kLowMemorySize, kReadWrite, kPrivate, -1, 0);
  if (alias == MAP_FAILED || low == MAP_FAILED) {
    process::fatal("cannot map the PC's private memory: %s", std::strerror(errno));
  }
  rom_alias_ = static_cast<uint8_t*>(alias);
  low_memory_ = static_cast<uint8_t*>(low);
}

FlatMemory::~FlatMemory() {
  for (const auto& [pointer, block] : impl_->blocks) munmap(block.base, block.length);
  for (const Impl::MappedView& v : impl_->views) munmap(v.base, v.length);
  munmap(at(kConventionalStart), kRealModeLimit - kConventionalStart);
  munmap(rom_alias_, kRomSize);
  munmap(low_memory_, kLowMemorySize);
  close(impl_->vga_plain_fd);
  close(impl_->rom_fd);
  delete impl_;
}

void* FlatMemory::allocate(uint32_t size) {
  if (heap_limit_ != 0 && heap_in_use_ + size > heap_limit_) {
    refuse_block(size, std::strerror(ENOMEM));
    return nullptr;
  }
  const uint64_t page = page_size();
  const uint64_t rounded = round_up(std::max<uint64_t>(size, 1), 16);
  const uint64_t data_length = round_up(rounded, page);
  uint8_t* base = reserve_guarded(data_length, impl_->arena_cursor);
  if (base == nullptr || mprotect(base + page, data_length, PROT_READ | PROT_WRITE) != 0) {
    refuse_block(size, std::strerror(errno));
    if (base != nullptr) munmap(base, data_length + 2 * page);
    return nullptr;
  }
  uint8_t* block = base + page + data_length - rounded;
  impl_->blocks.emplace(block, Block{base, data_length + 2 * page, size});
  heap_in_use_ += size;
  return block;
}

bool FlatMemory::release(void* block) {
  const auto it = impl_->blocks.find(block);
  if (it == impl_->blocks.end()) return false;
  munmap(it->second.base, it->second.length);
  heap_in_use_ -= it->second.size;
  impl_->blocks.erase(it);
  return true;
}

size_t FlatMemory::heap_blocks() const { return impl_->blocks.size(); }

uint32_t FlatMemory::map_physical(uint32_t physical, uint32_t size) {
  DeviceMemory* owner = device_holding(physical, size);
  if (owner == nullptr) return 0;

  const uint64_t page = page_size();
  const uint64_t offset = physical - owner->physical();
  const uint64_t first_page = offset / page * page;
  const uint64_t length = round_up(offset - first_page + size, page);
  uint8_t* base = reserve_guarded(length, impl_->arena_cursor);
  if (base == nullptr) return 0;
  if (mmap(base + page, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, owner->fd(),
           static_cast<off_t>(first_page)) == MAP_FAILED) {
    munmap(base, length + 2 * page);
    return 0;
  }
  const auto linear =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + page) + (offset - first_page));
  impl_->views.push_back({View{linear, physical, size}, base, length + 2 * page});
  return linear;
}

bool FlatMemory::unmap_physical(uint32_t linear) {
  const auto it = std::find_if(impl_->views.begin(), impl_->views.end(),
                               [&](const Impl::MappedView& v) { return v.view.linear == linear; });
  if (it == impl_->views.end()) return false;
  munmap(it->base, it->length);
  impl_->views.erase(it);
  return true;
}

std::vector<FlatMemory::View> FlatMemory::views() const {
  std::vector<View> out;
  for (const Impl::MappedView& v : impl_->views) out.push_back(v.view);
  return out;
}

void FlatMemory::set_vga_window(DeviceMemory* device, uint32_t offset) {
  const bool shows_device = device != nullptr && registered(device) && offset % page_size() == 0 &&
                            uint64_t{offset} + kVgaWindowSize <= device->size();
  const int fd = shows_device ? device->fd() : impl_->vga_plain_fd;
  if (mmap(at(kVgaWindowStart), kVgaWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
           shows_device ? offset : 0) == MAP_FAILED) {
    process::fatal("cannot remap the VGA window: %s", std::strerror(errno));
  }
  vga_device_ = shows_device ? device : nullptr;
}

void FlatMemory::sync_vga_window() {}  // the window is a real alias of the bank

void FlatMemory::clear_rom() {
  // The memory file's pages given back: both views then read zero, and a ROM never written
  // has none to give.
  if (fallocate(impl_->rom_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, kRomSize) != 0) {
    std::memset(rom_alias_, 0, kRomSize);
  }
}

bool FlatMemory::is_mapped(uint32_t linear, uint32_t length) {
  const uint64_t page = page_size();
  const uint64_t first = linear / page * page;
  const uint64_t end = round_up(uint64_t{linear} + std::max<uint32_t>(length, 1), page);
  if (end > kFourGiB) return false;
  std::vector<unsigned char> residency((end - first) / page);
  return mincore(linear_pointer(first), end - first, residency.data()) == 0;
}

namespace {

// Reads the range and writes the same bytes back through the kernel, which answers EFAULT
// for memory that is not mapped readable and writable; nothing in the range changes. Two
// system calls, where reading the process's map takes tens of microseconds.
// Answers nullopt where the kernel refuses the calls themselves (a sandbox).
std::optional<bool> probe_writable(uint32_t linear, uint32_t length) {
  const pid_t self = getpid();
  uint8_t copy[4096];
  for (uint64_t at = linear, end = uint64_t{linear} + length; at < end;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof copy, end - at));
    iovec local{copy, n};
    iovec remote{linear_pointer(at), n};
    for (bool write : {false, true}) {
      const ssize_t done = write ? process_vm_writev(self, &local, 1, &remote, 1, 0)
                                 : process_vm_readv(self, &local, 1, &remote, 1, 0);
      if (done < 0 && errno != EFAULT) return std::nullopt;
      if (done != static_cast<ssize_t>(n)) return false;
    }
    at += n;
  }
  return true;
}

// The same answer from the process's map, line by line.
bool mapped_writable(uint64_t linear, uint64_t end) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string maps;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) maps.append(chunk, n);
  close(fd);

  // The lines are in address order: walk them from `linear` until the range is covered.
  uint64_t covered = linear;
  for (size_t at_line = 0; at_line < maps.size();) {
    unsigned long low = 0, high = 0;
    char perms[5] = {};
    if (std::sscanf(maps.c_str() + at_line, "%lx-%lx %4s", &low, &high, perms) != 3) break;
    if (high > covered) {
      if (low > covered || perms[0] != 'r' || perms[1] != 'w') return false;
      covered = high;
      if (covered >= end) return true;
    }
    const size_t next = maps.find('\n', at_line);
    if (next == std::string::npos) break;
    at_line = next + 1;
  }
  return false;
}

}  // namespace

bool FlatMemory::is_writable(uint32_t linear, uint32_t length) {
  length = std::max<uint32_t>(length, 1);
  const uint64_t end = uint64_t{linear} + length;
  if (end > kFourGiB) return false;
  if (linear >= reinterpret_cast<uintptr_t>(__data_start) &&
      end <= reinterpret_cast<uintptr_t>(_end)) {
    return true;  // the program's own records
  }
  if (const std::optional<bool> writable = probe_writable(linear, length)) return *writable;
  return mapped_writable(linear, end);
}

}  // namespace pc
