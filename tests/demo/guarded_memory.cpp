// Guard pages around test buffers, with mmap and mprotect.
#include "tests/demo/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace demo_test {

// Reserves two pages more than asked, opens only the middle ones, and pushes a block flush against
// one of the closed outer pages.
size_t GuardedPages::page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

GuardedPages::GuardedPages(size_t pages) : pages_(pages) {
  size_t page = page_size();
  void* mapping = mmap(nullptr, (pages + 2) * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) std::abort();
  mapping_ = static_cast<uint8_t*>(mapping);
  begin_ = mapping_ + page;
  // With zero pages nothing is opened, and the two guards adjoin.
  if (pages > 0 && mprotect(begin_, pages * page, PROT_READ | PROT_WRITE) != 0) std::abort();
}

GuardedPages::~GuardedPages() { munmap(mapping_, (pages_ + 2) * page_size()); }

void GuardedPages::protect(size_t first, size_t count) {
  if (mprotect(begin_ + first * page_size(), count * page_size(), PROT_NONE) != 0) std::abort();
}

GuardedBlock::GuardedBlock(size_t bytes, Align align)
    : pages_((bytes + GuardedPages::page_size() - 1) / GuardedPages::page_size()), bytes_(bytes) {
  // Rounding up to whole pages leaves this remainder: with 4096-byte pages, 5000 bytes take two
  // pages and leave 3192.
  size_t slack = static_cast<size_t>(pages_.end() - pages_.begin()) - bytes;
  if (align == Align::kStart) {
    data_ = pages_.begin();
    slack_begin_ = data_ + bytes;
  } else {
    // The start is only as aligned as the size allows: 10 bytes begin at offset 4086 of a
    // 4096-byte page.
    data_ = pages_.begin() + slack;
    slack_begin_ = pages_.begin();
  }
  slack_size_ = slack;
}

}  // namespace demo_test
