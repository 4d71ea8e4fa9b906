// The progress line: carriage return, the text, and clear to the end of the line, so each
// redraw replaces the last one and the erase leaves the line empty.
#include "record/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace record {

namespace {

constexpr auto kFirstAfter = std::chrono::milliseconds(250);  // shorter captures show none
constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr char kClearLine[] = "\r\x1b[K";

void write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that refuses is not worth failing the capture for
    done += static_cast<size_t>(n);
  }
}

std::string duration(double seconds) {
  const auto s = static_cast<unsigned long long>(seconds + 0.5);
  char text[48];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%llu s", s);
  } else {
    std::snprintf(text, sizeof text, "%llu min %02llu s", s / 60, s % 60);
  }
  return text;
}

}  // namespace

CaptureProgress::CaptureProgress(uint64_t total, int fd)
    : fd_(fd >= 0 && isatty(fd) ? fd : -1),
      total_(total),
      start_(Clock::now()),
      next_(start_ + kFirstAfter) {}

CaptureProgress::~CaptureProgress() { erase(); }

void CaptureProgress::frame(uint64_t done) {
  if (fd_ < 0) return;
  const Clock::time_point now = Clock::now();
  if (now < next_ || done >= total_) return;
  next_ = now + kEvery;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = static_cast<double>(done) / seconds;
  char text[160];
  std::snprintf(text, sizeof text, "%s%llu of %llu frames, %.0f frames/s, %s left\x1b[K", "\r",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                rate, rate > 0 ? duration(static_cast<double>(total_ - done) / rate).c_str() : "?");
  write_all(fd_, text);
  shown_ = true;
}

void CaptureProgress::erase() {
  if (!shown_) return;
  write_all(fd_, kClearLine);
  shown_ = false;
}

}  // namespace record
