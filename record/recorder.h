// The recorder: a front-end that shows nothing and hands every frame the program shows to
// its sinks (record/frame_sink.h), on the virtual clock, with one key that arrives after a
// chosen number of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/front_end.h"
#include "pc/keyboard.h"
#include "pc/video_card.h"
#include "record/frame_sink.h"
#include "record/progress.h"

namespace record {

// The frame shown is the card's scan-out as the program starts a wait: it has been
// presented and stays on screen for the pause. Its index is the number of waits before it.
class Recorder final : public pc::FrontEnd {
 public:
  // Escape arrives once the program has waited `frames` times. Progress is shown on
  // `progress_fd` when that is a terminal.
  Recorder(uint64_t frames, std::vector<std::unique_ptr<FrameSink>> sinks, int progress_fd);
  ~Recorder() override;

  // Creates the outputs under temporary names; false, with the reason, if one cannot be.
  bool open(std::string& error);
  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override { return keys_; }
  void delay(uint32_t ms) override;
  // The progress line goes; the PC stopping before the program returned takes the outputs
  // with it.
  void detach() override;
  void program_returned() { program_returned_ = true; }
  // The capture fails for `why`, unless it failed already.
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  // Completes the outputs and gives them their names; false, with the reason and nothing
  // left behind, if recording failed (an output, or memory), the program failed or ended
  // before its key, or an output cannot be completed.
  bool finish(int program_status, std::string& error);

  uint64_t frames() const { return frames_; }

 private:
  void record(uint32_t pause_ms);
  void discard();

  uint64_t wanted_;  // frames to record before the key
  // One Escape, waiting once the program has waited wanted_ times, or at once when
  // recording failed.
  pc::ScriptedKeys keys_;
  std::vector<std::unique_ptr<FrameSink>> sinks_;
  pc::Scanout scanout_;
  std::vector<uint32_t> pixels_;
  uint64_t frames_ = 0;
  std::string error_;  // the first failure while recording
  bool program_returned_ = false;
  CaptureProgress progress_;
};

}  // namespace record
