// Memory between inaccessible guard pages, so that a test faults on the first byte read or
// written outside the block it hands out.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace demo_test {

class GuardedPages {
 public:
  // `pages` accessible pages, with one inaccessible page before and one after them.
  explicit GuardedPages(size_t pages);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  static size_t page_size();
  uint8_t* begin() const { return begin_; }
  uint8_t* end() const { return begin_ + pages_ * page_size(); }
  // Makes `count` pages from page `first` inaccessible.
  void protect(size_t first, size_t count);

 private:
  uint8_t* mapping_;
  uint8_t* begin_;
  size_t pages_;
};

// `bytes` bytes of which one end lies against a guard page: the first byte follows the leading
// guard (Align::kStart) or the last byte precedes the trailing guard (Align::kEnd).
class GuardedBlock {
 public:
  enum class Align { kStart, kEnd };
  GuardedBlock(size_t bytes, Align align);

  uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }
  // The accessible bytes outside the block, in the page it shares with a guard.
  uint8_t* slack_begin() const { return slack_begin_; }
  size_t slack_size() const { return slack_size_; }

 private:
  GuardedPages pages_;
  size_t bytes_;
  uint8_t* data_;
  uint8_t* slack_begin_;
  size_t slack_size_;
};

}  // namespace demo_test
