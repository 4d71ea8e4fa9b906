// The recorder front-end: each frame the program shows goes to every sink; the outputs get
// their names only when the whole capture succeeded.
#include "record/recorder.h"

#include <algorithm>
#include <new>
#include <utility>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pixels/xrgb8888.h"

namespace record {

namespace {
constexpr pc::BiosKey kEndKey = pc::bios_key(0x01, 0x1B);  // Escape
}

Recorder::Recorder(uint64_t frames, std::vector<std::unique_ptr<FrameSink>> sinks, int progress_fd)
    : wanted_(frames), sinks_(std::move(sinks)), progress_(frames, progress_fd) {
  keys_.add_after_waits(frames, kEndKey);
}

Recorder::~Recorder() = default;

bool Recorder::open(std::string& error) {
  for (const auto& sink : sinks_) {
    if (!sink->open(error)) {
      discard();
      return false;
    }
  }
  return true;
}

void Recorder::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  keys_.set_clock(&machine.clock());
}

void Recorder::delay(uint32_t ms) {
  if (error_.empty()) {
    try {
      record(ms);
    } catch (const std::bad_alloc&) {  // ends the capture, not the program in the middle
      error_ = "out of memory";        // short enough to need no memory of its own
      keys_.add_now(kEndKey);
    }
  }
  FrontEnd::delay(ms);
}

void Recorder::record(uint32_t pause_ms) {
  machine_->card().lend_scanout(scanout_);  // read by the sinks before the program goes on
  if (scanout_.console) {
    error_ = "frame " + std::to_string(frames_) + ": the display shows text, not a picture";
  } else {
    if (std::any_of(sinks_.begin(), sinks_.end(),
                    [this](const auto& sink) { return sink->wants_pixels(scanout_); })) {
      pixels::to_xrgb8888(scanout_, pixels_);
    }
    const Frame frame{frames_, pause_ms, scanout_, pixels_};
    for (const auto& sink : sinks_) {
      if (!sink->add(frame, error_)) break;
    }
  }
  if (!error_.empty()) {
    keys_.add_now(kEndKey);  // the program tears down at its next key poll
    return;
  }
  progress_.frame(++frames_);
}

void Recorder::detach() {
  progress_.erase();
  if (!program_returned_) discard();
}

void Recorder::discard() {
  for (const auto& sink : sinks_) {
    for (PendingFile& file : sink->files()) file.remove();
  }
}

bool Recorder::finish(int program_status, std::string& error) {
  error = error_;
  for (const auto& sink : sinks_) {
    std::string why;
    if (!sink->close(why) && error.empty()) error = why;
  }
  const std::string shown =
      " after " + std::to_string(frames_) + " of " + std::to_string(wanted_) + " frames";
  if (error.empty() && program_status != 0) {
    error = "the program ended with status " + std::to_string(program_status) + shown;
  }
  if (error.empty() && frames_ != wanted_) error = "the program ended" + shown + ", before its key";
  for (const auto& sink : sinks_) {
    for (PendingFile& file : sink->files()) {
      if (error.empty()) file.commit(error);
    }
  }
  if (!error.empty()) {
    discard();
    return false;
  }
  for (const auto& sink : sinks_) {
    for (PendingFile& file : sink->files()) file.release();
    sink->completed();
  }
  return true;
}

}  // namespace record
