// The frame checksum lines: "<index> <pause_ms> <crc>" per frame, the CRC-32 of the scan-out's
// bytes, as lightning-capture's --framecrc writes them to a file and a web page keeps them in
// memory.
#pragma once

#include <string>

#include "record/frame_sink.h"

namespace record {

// The frame's checksum line, its newline included.
std::string checksum_line(const Frame& frame);

// The checksum lines appended to a string of the caller's (which outlives the recorder that
// owns this sink): the output of a recorder in a page.
class ChecksumLines final : public FrameSink {
 public:
  explicit ChecksumLines(std::string& text) : text_(text) {}
  bool wants_pixels(const pc::Scanout&) const override { return false; }
  bool open(std::string&) override { return true; }
  bool add(const Frame& frame, std::string&) override {
    text_ += checksum_line(frame);
    return true;
  }
  bool close(std::string&) override { return true; }

 private:
  std::string& text_;
};

}  // namespace record
