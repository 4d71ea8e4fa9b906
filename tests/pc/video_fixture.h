// A machine for the video tests: one PC with a front-end that records every change between
// console and graphics, and helpers for interrupt 10h, the card's ports and little-endian
// fields of the blocks the BIOS writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pc/machine.h"

namespace pc::test {

class RecordingFrontEnd : public NullFrontEnd {
 public:
  explicit RecordingFrontEnd(std::vector<bool>* changes) : changes_(changes) {}
  void display_changed(bool text_mode) override { changes_->push_back(text_mode); }

 private:
  std::vector<bool>* changes_;
};

inline uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t get32(const uint8_t* at) { return get16(at) | uint32_t{get16(at + 2)} << 16; }
// A real-mode far pointer (segment high, offset low) as a linear address.
inline uint32_t far_to_linear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

class VideoTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kBlockSegment = 0x2000;  // a caller's block in conventional memory

  void SetUp() override { start(VideoConfig{}); }

  void start(VideoConfig video) {
    machine_.reset();  // one flat memory at a time
    changes_.clear();
    MachineConfig config;
    config.video = std::move(video);
    config.front_end = std::make_unique<RecordingFrontEnd>(&changes_);
    machine_ = std::make_unique<Machine>(std::move(config));
  }

  Machine& machine() { return *machine_; }
  VideoCard& card() { return machine_->card(); }
  uint8_t* display() { return card().memory().data(); }
  uint32_t display_size() { return card().memory().size(); }
  uint8_t* block() { return FlatMemory::at(uint32_t{kBlockSegment} * 16); }

  CpuRegisters int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                     uint16_t es = kBlockSegment, uint16_t di = 0) {
    CpuRegisters regs;
    regs.eax = ax;
    regs.ebx = bx;
    regs.ecx = cx;
    regs.edx = dx;
    regs.es = es;
    regs.edi = di;
    machine_->run_real_mode(0x10, regs);
    return regs;
  }

  void dispi_write(uint16_t index, uint16_t value) {
    machine_->io().out16(dispi::kIndexPort, index);
    machine_->io().out16(dispi::kDataPort, value);
  }
  uint16_t dispi_read(uint16_t index) {
    machine_->io().out16(dispi::kIndexPort, index);
    return machine_->io().in16(dispi::kDataPort);
  }
  // A VBE mode programmed straight into the registers, as a ROM would.
  void dispi_mode(uint16_t xres, uint16_t yres, uint16_t bpp, uint16_t flags) {
    dispi_write(dispi::kEnable, 0);
    dispi_write(dispi::kXres, xres);
    dispi_write(dispi::kYres, yres);
    dispi_write(dispi::kBpp, bpp);
    dispi_write(dispi::kEnable, dispi::kEnabled | flags);
  }

  std::vector<bool> changes_;  // text_mode of each display change, in order
  std::unique_ptr<Machine> machine_;
};

}  // namespace pc::test
