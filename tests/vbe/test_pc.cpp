// The display module's test PC: machine, test BIOS, host hook and captured output.
#include "tests/vbe/test_pc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/dos.h"
#include "tests/front/pty.h"
#include "tests/whole_files.h"

namespace vbetest {

namespace {

// Copied through memcpy because block fields need not be aligned: the controller block has
// doublewords at offsets 6 and 10.
void poke16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void poke32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Segment in the high word, offset cut to 16 bits: 9000h and 22h give 90000022h.
uint32_t far_pointer(uint16_t segment, uint32_t offset) {
  return (uint32_t{segment} << 16) | static_cast<uint16_t>(offset);
}

// Lays out the controller block, with the mode list and OEM string inside it, so that the default
// pointers lead back into the caller's own 512 bytes. If that range is bad, real_mode has already
// failed the test and AX stays as the caller sent it.
void controller_info(const TestBios& bios, pc::CpuRegisters& r) {
  uint8_t* block = real_mode(r.es * 16u + r.di(), 512);
  if (!block) return;
  // With a null signature the caller's own four bytes stay in place.
  if (bios.signature) std::memcpy(block, bios.signature, 4);
  poke16(block + 4, bios.version);
  // The string and its terminator share the upper 256 bytes, so it may have at most 255
  // characters.
  std::memcpy(block + 256, bios.oem.c_str(), bios.oem.size() + 1);
  poke32(block + 6, bios.oem_pointer.value_or(far_pointer(r.es, r.di() + 256)));
  poke32(block + 10, bios.capabilities);
  // 34 + 2 * 111 = 256: a longer list is cut where the OEM string begins, terminator included.
  for (size_t i = 0; i < bios.list.size() && i < 111; ++i) poke16(block + 34 + 2 * i, bios.list[i]);
  poke32(block + 14, bios.list_pointer.value_or(far_pointer(r.es, r.di() + 34)));
  poke16(block + 18, bios.total_memory);
  poke32(block + 22, bios.vendor_pointer.value_or(0));
  poke32(block + 26, bios.product_pointer.value_or(0));
  poke32(block + 30, bios.revision_pointer.value_or(0));
  r.set_ax(bios.status);
}

void mode_info(const TestBios& bios, size_t call, pc::CpuRegisters& r) {
  // Calls count from 0 and unknown modes count too: with change_after 2, the first two calls are
  // answered from modes and the third from later.
  for (const TestMode& m : call >= bios.change_after ? bios.later : bios.modes) {
    if (m.number != r.cx()) continue;
    uint8_t* block = real_mode(r.es * 16u + r.di(), 256);
    if (!block) return;
    std::memset(block, 0, 256);
    poke16(block + 0, m.attributes);
    // A pitch of 0 means tightly packed lines, with the depth rounded up to whole bytes: 320
    // pixels at 15 bits give 320 * 2 = 640.
    poke16(block + 16, m.pitch ? m.pitch : m.width * ((m.bits_per_pixel + 7) / 8));
    poke16(block + 18, m.width);
    poke16(block + 20, m.height);
    block[25] = m.bits_per_pixel;
    block[27] = m.memory_model;
    poke32(block + 40, m.phys_base);
    r.set_ax(0x004F);
    return;
  }
  r.set_ax(0x014F);
}

// How many times the program called each function that answers by its count.
struct CallCounts {
  size_t mode_info = 0;
  size_t set_mode = 0;
};

void vbe_function(const TestBios& bios, CallCounts& calls, pc::CpuRegisters& r) {
  switch (r.al()) {
    case 0x00:
      controller_info(bios, r);
      break;
    case 0x01:
      mode_info(bios, calls.mode_info++, r);
      break;
    case 0x02: {
      // The sequence answers the first calls, one status each, and set_mode_status every call
      // after it. The card is not touched, even on success.
      const size_t call = calls.set_mode++;
      r.set_ax(call < bios.set_mode_sequence.size() ? bios.set_mode_sequence[call]
                                                    : bios.set_mode_status);
      break;
    }
    case 0x06:
      // The high half of EBX is filled with ones, so a caller that takes all of EBX for the 16-bit
      // answer gets a wrong number.
      if (r.bl() == 3) r.ebx = 0xFFFF0000u | bios.scan_line_max;
      r.set_ax(0x004F);
      break;
    default:
      r.set_ax(0x004F);
  }
}

}  // namespace

TestBios listing(std::vector<TestMode> modes) {
  TestBios bios;
  for (const TestMode& m : modes) bios.list.push_back(m.number);
  bios.list.push_back(0xFFFF);
  bios.modes = std::move(modes);
  return bios;
}

uint32_t CallStructure::dword(int offset) const {
  uint32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return v;
}

uint16_t CallStructure::word(int offset) const {
  uint16_t v;
  std::memcpy(&v, bytes + offset, 2);
  return v;
}

TestPc::TestPc() : TestPc(Options{}) {}

TestPc::TestPc(Options options) {
  pc::MachineConfig config;
  if (options.console) {
    console_ = std::make_unique<fronttest::Pty>();
    EXPECT_TRUE(console_->ok());
    termios raw{};
    // Raw mode turns off the terminal's output processing, which could otherwise change a line
    // feed into CR LF before the test reads it.
    tcgetattr(console_->slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(console_->slave, TCSANOW, &raw);
    config.stdout_fd = console_->slave;
  } else {
    stdout_file_ = std::tmpfile();
    config.stdout_fd = fileno(stdout_file_);
  }
  stderr_file_ = std::tmpfile();
  config.stderr_fd = fileno(stderr_file_);
  config.trace = true;
  config.refused_dpmi_functions = options.refused;
  config.video = options.video;
  config.front_end = std::move(options.front_end);
  machine_ = std::make_unique<pc::Machine>(std::move(config));
  // Kept before any install replaces it, so that a test BIOS can pass on the calls it does not
  // answer.
  builtin_bios_ = machine_->real_mode_handler(0x10);
  // The call structure is copied before the hook or the host runs, so calls_ holds what the
  // program passed, even for requests the hook answers itself.
  machine_->set_protected_handler(0x31, [this](pc::CpuRegisters& r) {
    if (r.ax() == dpmi::kSimulateRealModeInterrupt) {
      CallStructure call;
      std::memcpy(call.bytes, pc::FlatMemory::at(r.edi), sizeof call.bytes);
      calls_.push_back(call);
    }
    if (hook_ && hook_(r)) return;
    machine_->dpmi().handle(r);
  });
}

TestPc::~TestPc() {
  // The machine goes first: it was given the descriptors of the files closed below.
  machine_.reset();
  if (stdout_file_) std::fclose(stdout_file_);
  if (stderr_file_) std::fclose(stderr_file_);
}

// Takes over only AH=4Fh. Each install starts from the built-in handler with fresh counts, so a
// second one replaces the first instead of stacking on it.
void TestPc::install(const TestBios& bios) {
  pc::InterruptHandler builtin = builtin_bios_;
  // The machine calls a copy of the handler: the count lives outside it.
  auto calls = std::make_shared<CallCounts>();
  machine_->set_real_mode_handler(0x10, [bios, builtin, calls](pc::CpuRegisters& r) {
    if (r.ah() == 0x4F) {
      vbe_function(bios, *calls, r);
    } else if (builtin) {
      builtin(r);
    }
  });
}

void TestPc::hook_host(std::function<bool(pc::CpuRegisters&)> hook) { hook_ = std::move(hook); }

// Answers each mapping with the given address in BX:CX, so 12345678h comes back as 1234h and
// 5678h, and lets the matching free succeed. Other requests go on to the host. This takes the
// single hook slot, replacing an earlier hook.
void TestPc::answer_mappings(uint32_t linear) {
  hook_host([linear](pc::CpuRegisters& r) {
    if (r.ax() == dpmi::kPhysicalAddressMapping) {
      r.set_bx(static_cast<uint16_t>(linear >> 16));
      r.set_cx(static_cast<uint16_t>(linear));
    } else if (r.ax() != dpmi::kFreePhysicalAddressMapping) {
      return false;
    }
    r.set_carry(false);
    return true;
  });
}

std::vector<pc::TraceEntry> TestPc::host_requests(uint16_t ax) const {
  std::vector<pc::TraceEntry> out;
  for (const pc::TraceEntry& e : machine_->trace().of(pc::TraceEntry::Kind::program, 0x31)) {
    if (e.in.ax() == ax) out.push_back(e);
  }
  return out;
}

namespace {

std::string file_text(FILE* file) {
  std::string text;
  char chunk[4096];
  off_t at = 0;
  ssize_t n;
  // pread leaves the descriptor's file position alone, so reading in mid-test does not move where
  // the next output lands.
  while ((n = pread(fileno(file), chunk, sizeof chunk, at)) > 0) {
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

std::string TestPc::output() {
  dos_fflush(dos_stdout());
  return written();
}

std::string TestPc::written() {
  if (stdout_file_) return file_text(stdout_file_);
  // A terminal hands over its bytes only once, so they are gathered here; a file is simply read
  // again from the start.
  console_text_ += console_->read_available();
  return console_text_;
}

std::string TestPc::errors() { return file_text(stderr_file_); }

InTempDirectory::InTempDirectory() {
  std::string pattern = testing::TempDir() + "vbe_test.XXXXXX";
  // mkdtemp writes the chosen name into pattern itself.
  path_ = mkdtemp(pattern.data()) ? pattern : "";
  EXPECT_FALSE(path_.empty());
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

InTempDirectory::~InTempDirectory() {
  // The working directory belongs to the whole process, so it is restored before the directory is
  // removed.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string InTempDirectory::read(const char* name) const {
  return testsupport::read_text(path_ + "/" + name);
}

// Needs a waiting key. Records the trace length and the screen at the moment the key is taken, so
// a test can tell what was shown before each key.
pc::BiosKey ProbeKeys::take_key() {
  pc::BiosKey key = keys_.front();
  keys_.pop_front();
  Taken t{key, machine_->trace().entries().size(), machine_->card().console(), {}};
  machine_->card().scanout(t.scanout);
  taken.push_back(std::move(t));
  return key;
}

// A bad range fails the test and returns null, which callers must check before use.
uint8_t* real_mode(uint32_t linear, uint32_t length) {
  uint8_t* p = pc::Machine::current().memory().real_mode_pointer(linear, length);
  if (!p) ADD_FAILURE() << "real-mode range " << std::hex << linear << " + " << length;
  return p;
}

uint16_t peek16(uint32_t linear) {
  uint16_t v = 0;
  if (const uint8_t* p = real_mode(linear, 2)) std::memcpy(&v, p, 2);
  return v;
}

uint32_t peek32(uint32_t linear) {
  uint32_t v = 0;
  if (const uint8_t* p = real_mode(linear, 4)) std::memcpy(&v, p, 4);
  return v;
}

}  // namespace vbetest
