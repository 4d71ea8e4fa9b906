// The progress line: carriage return, the text, and clear to the end of the line, so each
// redraw replaces the last one and the erase leaves the line empty. Where TERM names no
// terminal with escapes, spaces over what was there take the escape's place.
#include "record/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace record {

namespace {

constexpr auto kFirstAfter = std::chrono::milliseconds(250);  // shorter captures show none
constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr char kClearLine[] = "\r\x1b[K";

// Whether the terminal that TERM names takes escape sequences: not "dumb", nor none.
bool terminal_has_escapes() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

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
      escapes_(terminal_has_escapes()),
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
  const int width = std::snprintf(
      text, sizeof text, "%llu of %llu frames, %.0f frames/s, %s left",
      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), rate,
      rate > 0 ? duration(static_cast<double>(total_ - done) / rate).c_str() : "?");
  const size_t shown = width > 0 ? std::min(static_cast<size_t>(width), sizeof text - 1) : 0;
  std::string line(1, '\r');
  line.append(text, shown);
  if (escapes_) {
    line += "\x1b[K";
  } else if (shown < shown_width_) {
    line.append(shown_width_ - shown, ' ');  // over the end of a longer line before
  }
  write_all(fd_, line);
  shown_width_ = std::max(shown_width_, shown);
  shown_ = true;
}

void CaptureProgress::erase() {
  if (!shown_) return;
  if (escapes_) {
    write_all(fd_, kClearLine);
  } else {
    std::string blank(1, '\r');
    blank.append(shown_width_, ' ').push_back('\r');
    write_all(fd_, blank);
  }
  shown_ = false;
}

}  // namespace record
