// What the fuzz targets share: the input read as a stream of answers, a front-end whose
// keys the harness hands out, and a place for what the programs write (log.txt in a
// directory of the process's own, standard output and error in memory).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/front_end.h"
#include "pc/keyboard.h"
#include "pc/video_bios.h"

namespace fuzz {

// The fuzzer's input, read from the front; past its end every byte reads 0.
//
// Or, to make seeds, a tape being recorded: what the harness reads comes from `choices`
// (then 0), what a real BIOS answers is put down with record(), and both go onto the tape
// in the order they come, so that reading the tape back replays the same run.
class Answers {
 public:
  Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Answers(std::vector<uint8_t> choices, std::vector<uint8_t>* tape)
      : choices_(std::move(choices)), tape_(tape) {
    data_ = choices_.data(), size_ = choices_.size();
  }
  bool recording() const { return tape_ != nullptr; }
  uint8_t byte() {
    const uint8_t value = at_ < size_ ? data_[at_++] : 0;
    if (tape_) tape_->push_back(value);
    return value;
  }
  uint16_t word() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
  void bytes(uint8_t* out, size_t n) {  // at once: the fuzzer traces every comparison
    const size_t have = at_ < size_ ? std::min(n, size_ - at_) : 0;
    std::memcpy(out, data_ + at_, have);
    std::memset(out + have, 0, n - have);
    at_ += have;
    if (tape_) tape_->insert(tape_->end(), out, out + n);
  }
  void record(const uint8_t* bytes, size_t n) { tape_->insert(tape_->end(), bytes, bytes + n); }
  void record_word(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    record(bytes, 2);
  }

 private:
  std::vector<uint8_t> choices_;
  std::vector<uint8_t>* tape_ = nullptr;
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Keys as the harness hands them out: some waiting now, and one that arrives after the
// program has waited a given number of times.
class HarnessKeys : public pc::KeySource {
 public:
  void give_now(int keys) { now_ = keys; }
  void give_after_waits(uint64_t waits) {
    after_ = waits;
    armed_ = true;
    waits_ = 0;
  }
  bool key_waiting() override { return now_ > 0 || (armed_ && waits_ >= after_); }
  pc::BiosKey take_key() override {
    if (now_ > 0) {
      --now_;
    } else {
      armed_ = false;
    }
    return pc::bios_key(0x1E, 'a');
  }
  void program_waited() override { ++waits_; }

 private:
  int now_ = 0;
  bool armed_ = false;
  uint64_t after_ = 0, waits_ = 0;
};

class HarnessFrontEnd : public pc::FrontEnd {
 public:
  pc::KeySource& keys() override { return keys_; }
  HarnessKeys& harness_keys() { return keys_; }
  // A key read with no key given is a finding: the program would wait for ever.
  void wait_for_key() override {
    if (!keys_.key_waiting()) {
      std::fprintf(stderr, "the program waits for a key the harness did not give\n");
      std::abort();
    }
  }

 private:
  HarnessKeys keys_;
};

// A directory of the process's own for the run's log.txt, made at start and removed with
// its contents at exit (fuzz/run puts it in the build tree, where it is removed in any
// case); and a memory file for standard output and error, emptied before each input.
struct Workspace {
  std::string directory;
  int output_fd = -1;
  int file_fd = -1;  // memory_file's
};
Workspace& workspace();  // made on the first call
// The working directory is the workspace while one lives: the fuzzer's own paths (corpus,
// artifacts) stay relative to where it was started.
class InWorkspace {
 public:
  InWorkspace();
  ~InWorkspace();
  InWorkspace(const InWorkspace&) = delete;
  InWorkspace& operator=(const InWorkspace&) = delete;

 private:
  std::string previous_;
};
void empty_output();
// The bytes in a memory file of the process's own (one, rewritten each time): its path.
std::string memory_file(const uint8_t* data, size_t size);

// A PC stop (process::fatal, process::fatal_setting) with its message, in place of the process's
// end: each target says what a stop is to it. It must not return.
[[noreturn]] void on_pc_stop(const char* message);

// The display module's harness (vbe_fuzz.cpp): one run over `in` on a PC with `video`.
void run_harness(Answers& in, const pc::VideoConfig& video);

}  // namespace fuzz
