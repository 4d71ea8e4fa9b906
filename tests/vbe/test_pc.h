// The emulated PC as the display module's tests use it: the machine with its trace on and
// standard output captured, and a test video BIOS that answers the VBE functions from a
// small table written into its blocks at the standard byte positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace fronttest {
struct Pty;
}

namespace vbetest {

struct TestMode {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits_per_pixel;
  uint16_t attributes = 0x009B;  // supported, colour, graphics, linear frame buffer
  uint16_t pitch = 0;            // 0: width times the bytes of a pixel
  uint8_t memory_model = 6;
  uint32_t phys_base = 0xE0000000u;
};

// A VBE BIOS of the test's own. The mode list goes into the block's reserved area exactly
// as given (with no end marker added); the OEM string into its OEM data area.
struct TestBios {
  uint16_t status = 0x004F;  // AX after 4F00h
  const char* signature = "VESA";
  uint16_t version = 0x0200;
  uint32_t capabilities = 0;
  uint16_t total_memory = 64;
  std::string oem = "Test OEM";
  std::vector<uint16_t> list;
  std::vector<TestMode> modes;
  // Raw far pointers written in place of those to the block's own areas.
  std::optional<uint32_t> oem_pointer, list_pointer, vendor_pointer, product_pointer,
      revision_pointer;
  uint16_t set_mode_status = 0x004F;  // AX after 4F02h
  // AX after the first 4F02h calls, one each in order; set_mode_status after them.
  std::vector<uint16_t> set_mode_sequence;
  uint16_t scan_line_max = 0x2000;  // BX after 4F06h with BL = 3
  // A BIOS that changes its story: from its `change_after`-th 4F01h call on (counting
  // from 0), it describes the modes in `later` instead.
  size_t change_after = SIZE_MAX;
  std::vector<TestMode> later;
};

// A test BIOS listing `modes` in this order, the list ended by FFFFh.
TestBios listing(std::vector<TestMode> modes);

// The 50 bytes of the real-mode call structure as the host received them with 0300h.
struct CallStructure {
  uint8_t bytes[50];
  uint32_t dword(int offset) const;
  uint16_t word(int offset) const;
};

class TestPc {
 public:
  struct Options {
    std::vector<uint16_t> refused = {};  // DPMI functions the host refuses
    pc::VideoConfig video = {};
    std::unique_ptr<pc::FrontEnd> front_end = nullptr;
    // Standard output on a console (a pseudo-terminal), line-buffered as a console is,
    // instead of a file, which the program's runtime buffers whole.
    bool console = false;
  };
  TestPc();
  explicit TestPc(Options options);
  ~TestPc();

  pc::Machine& machine() { return *machine_; }
  pc::Trace& trace() { return machine_->trace(); }

  // Interrupt 10h in real mode goes to `bios` for function 4Fh; the rest (the standard
  // mode set) to the built-in BIOS.
  void install(const TestBios& bios);
  // Interrupt 31h: `hook` sees every request first and answers it by returning true;
  // otherwise the host does.
  void hook_host(std::function<bool(pc::CpuRegisters&)> hook);
  // The host maps every physical range at `linear` and unmaps anything (mapping nothing).
  void answer_mappings(uint32_t linear);

  // The program's interrupt 31h requests with function `ax`, in order.
  std::vector<pc::TraceEntry> host_requests(uint16_t ax) const;
  // Every call structure that reached the host with 0300h, in order.
  const std::vector<CallStructure>& call_structures() const { return calls_; }

  std::string output();   // what the program wrote to standard output so far, flushed
  std::string written();  // what has reached standard output's file or console, unflushed
  std::string errors();   // what the program wrote to standard error so far

 private:
  std::unique_ptr<pc::Machine> machine_;
  pc::InterruptHandler builtin_bios_;
  std::function<bool(pc::CpuRegisters&)> hook_;
  std::vector<CallStructure> calls_;
  FILE* stdout_file_ = nullptr;
  FILE* stderr_file_ = nullptr;
  std::unique_ptr<fronttest::Pty> console_;
  std::string console_text_;
};

// Keys waiting from the start; remembers, at each key taken, how long the trace was,
// whether the display was in text mode and the picture it showed.
class ProbeKeys : public pc::KeySource {
 public:
  explicit ProbeKeys(std::vector<pc::BiosKey> keys) : keys_(keys.begin(), keys.end()) {}
  void watch(pc::Machine* machine) { machine_ = machine; }
  bool key_waiting() override { return !keys_.empty(); }
  pc::BiosKey take_key() override;
  size_t left() const { return keys_.size(); }
  struct Taken {
    pc::BiosKey key;
    size_t trace_size;
    bool console;
    pc::Scanout scanout;
  };
  std::vector<Taken> taken;

 private:
  std::deque<pc::BiosKey> keys_;
  pc::Machine* machine_ = nullptr;
};

class ProbeFrontEnd : public pc::FrontEnd {
 public:
  explicit ProbeFrontEnd(std::vector<pc::BiosKey> keys) : keys_(std::move(keys)) {}
  void attach(pc::Machine& machine) override {
    FrontEnd::attach(machine);
    keys_.watch(&machine);
  }
  pc::KeySource& keys() override { return keys_; }
  ProbeKeys& probe() { return keys_; }
  // Called as the display leaves (false) or enters (true) text mode 3.
  std::function<void(bool)> on_display_change;
  void display_changed(bool text_mode) override {
    if (on_display_change) on_display_change(text_mode);
  }

 private:
  ProbeKeys keys_;
};

// A fresh directory to run in, for the log the demo writes; removed with what is in it.
class InTempDirectory {
 public:
  InTempDirectory();
  ~InTempDirectory();
  InTempDirectory(const InTempDirectory&) = delete;
  InTempDirectory& operator=(const InTempDirectory&) = delete;
  std::string read(const char* name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Little-endian access to real-mode memory, for the test BIOS and for assertions.
uint8_t* real_mode(uint32_t linear, uint32_t length);
uint16_t peek16(uint32_t linear);
uint32_t peek32(uint32_t linear);

}  // namespace vbetest
