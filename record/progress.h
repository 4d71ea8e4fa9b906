// A long capture's one line of progress on a terminal: frames done of all, frames per
// second and the time left, redrawn a few times a second and erased at the end. Nothing is
// written where the descriptor is not a terminal, nor for a capture done within a moment;
// a terminal that TERM says has no escapes (dumb, or none named) gets no escape sequence.
#pragma once

#include <chrono>
#include <cstdint>

namespace record {

class CaptureProgress {
 public:
  // Shown on `fd` when it is a terminal (never for -1).
  CaptureProgress(uint64_t total, int fd);
  ~CaptureProgress();  // erase()
  CaptureProgress(const CaptureProgress&) = delete;
  CaptureProgress& operator=(const CaptureProgress&) = delete;

  // `done` frames are recorded.
  void frame(uint64_t done);
  // Takes the line away, if one is shown.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;

  int fd_;                  // -1: not a terminal
  bool escapes_;            // the terminal clears to the end of a line by ESC [ K
  size_t shown_width_ = 0;  // the line's characters, which a plain erase writes over
  uint64_t total_;
  Clock::time_point start_, next_;
  bool shown_ = false;
};

}  // namespace record
