// Device memory in an anonymous memory file, so the same bytes can be mapped several times.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/flat_memory.h"
#include "process/fatal.h"

namespace pc {

namespace {
[[noreturn]] void fail(const char* name, const char* what) {
  process::fatal("cannot create device memory '%s': %s: %s", name, what, std::strerror(errno));
}
}  // namespace

DeviceMemory::DeviceMemory(uint32_t physical, uint32_t size, const char* name)
    : physical_(physical), size_(size) {
  fd_ = memfd_create(name, MFD_CLOEXEC);
  if (fd_ < 0) fail(name, "memfd_create");
  if (ftruncate(fd_, size) != 0) fail(name, "ftruncate");
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) fail(name, "mmap");
  data_ = static_cast<uint8_t*>(p);
}

DeviceMemory::~DeviceMemory() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

void DeviceMemory::clear() {
  // The file's data, extent by extent (swapped-out pages count as data too); where the
  // file cannot say, all of it.
  for (off_t at = 0; at < off_t{size_};) {
    const off_t data = lseek(fd_, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return;  // holes to the end
    if (data < 0) {
      std::memset(data_ + at, 0, size_ - at);
      return;
    }
    const off_t hole = std::min<off_t>(lseek(fd_, data, SEEK_HOLE), size_);
    const off_t end = hole <= data ? off_t{size_} : hole;
    std::memset(data_ + data, 0, end - data);
    at = end;
  }
}

}  // namespace pc
