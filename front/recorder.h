// The recorder: a front-end that shows nothing and writes down every frame the program shows
// (its checksum, a PNG, a frame of an animated GIF), on the virtual clock, with one key that
// arrives after a chosen number of frames. run_capture() runs a program so, start to end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/front_end.h"
#include "pc/keyboard.h"
#include "pc/video_card.h"

namespace pc {
class Clock;
}

namespace front {

struct CaptureOptions {
  uint64_t frames = 100;  // the key arrives once the program has waited this many times
  std::string framecrc;   // "<index> <pause_ms> <crc>" per frame; "-" is standard output
  std::string png_dir;    // frame-000000.png, frame-000001.png, ...
  std::string gif;        // the whole run as one animated GIF
  int scale = 1;          // integer enlargement of the PNGs and the GIF
};

inline constexpr int kMaxScale = 16;

// What a command line asks for: a capture, the help text, or why it cannot be run.
struct CaptureCommand {
  CaptureOptions options;
  bool help = false;
  std::string error;  // empty when the command line is sound
};
CaptureCommand parse_capture_command(int argc, const char* const argv[]);
extern const char kCaptureUsage[];

struct CaptureResult {
  int status = 0;       // the exit status: 0, 1 when the capture failed
  uint64_t frames = 0;  // frames recorded
  std::string error;    // why it failed
};

// Runs `program` on a new emulated PC (so no other may be running) with the virtual clock
// and a Recorder. The outputs get their names only when the program returned 0 after
// showing exactly options.frames frames; on any failure none of them is left behind.
CaptureResult run_capture(const CaptureOptions& options, int (*program)());

class FrameSink;

// The frame shown is the card's scan-out as the program starts a wait: it has been
// presented and stays on screen for the pause. Its index is the number of waits before it.
class Recorder final : public pc::FrontEnd {
 public:
  explicit Recorder(const CaptureOptions& options);
  ~Recorder() override;

  // Creates the outputs under temporary names; false, with the reason, if one cannot be.
  bool open(std::string& error);
  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override { return keys_; }
  void delay(uint32_t ms) override;
  // The PC stopping before the program returned takes the outputs with it.
  void detach() override;
  void program_returned() { program_returned_ = true; }
  // Completes the outputs and gives them their names; false, with the reason and nothing
  // left behind, if recording failed, the program failed or ended before its key, or an
  // output cannot be completed.
  bool finish(int program_status, std::string& error);

  uint64_t frames() const { return frames_; }

 private:
  void record(uint32_t pause_ms);
  void discard();

  CaptureOptions options_;
  // One Escape, waiting once the program has waited options.frames times, or at once
  // when recording failed.
  pc::ScriptedKeys keys_;
  std::vector<std::unique_ptr<FrameSink>> sinks_;
  pc::Scanout scanout_;
  std::vector<uint32_t> pixels_;
  uint64_t frames_ = 0;
  std::string error_;  // the first failure while recording
  bool program_returned_ = false;
};

}  // namespace front
