// The canvas front-end: the card's picture for a web page's canvas, keys from the page's
// key events, and the page kept responsive while the program runs. The page itself
// (drawing, its events, its text screen) is behind CanvasPage, so this is the same code in
// the browser and, under test, natively. With a frame count it records instead, as the
// recorder does: on the virtual clock, one key after that many waits, and one line of
// "<index> <pause_ms> <crc>" per frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/picture_feed.h"
#include "pc/keyboard.h"

namespace front {

// A key event as the page saw it: its position on the keyboard (KeyboardEvent.code, such
// as "KeyA" or "ArrowUp"), what it typed (KeyboardEvent.key) and the modifiers held.
struct PageKey {
  std::string code, key;
  bool shift = false, ctrl = false, alt = false, caps_lock = false;
};

// The key the BIOS of a US keyboard gives for a key pressed at that position, as the
// window gives it; by what it typed when the position is unknown. None for keys that put
// nothing in the BIOS buffer (Shift, Ctrl, Alt, the locks) and for positions it lacks.
std::optional<pc::BiosKey> bios_key_for_page(const PageKey& key);

// CRC-32 (the polynomial of zlib, PNG and Ethernet), continuing from `crc`.
uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t size);

class CanvasPage {
 public:
  virtual ~CanvasPage() = default;
  // Shows `rgba` (width x height pixels, four bytes each, top row first) on the canvas.
  virtual void show_picture(const uint8_t* rgba, int width, int height) = 0;
  // The display is in text mode: the page shows its text screen instead of the canvas.
  virtual void show_text_screen() = 0;
  // The next key event the page has seen, in order, or none.
  virtual std::optional<PageKey> next_key() = 0;
  // Hands control to the browser for a moment, so the page draws and takes its events.
  virtual void yield() = 0;
};

// What the page's run took, for people measuring it, per pause of the program and per
// picture shown (the first samples, up to a limit).
struct CanvasTimings {
  static constexpr size_t kMaxSamples = 100'000;
  uint64_t pictures = 0;
  std::vector<double> work_ms;   // the program's own time between two pauses
  std::vector<double> paint_ms;  // handing a picture to the page
  std::vector<double> late_ms;   // how much later than asked each pause ended
};

class CanvasFrontEnd final : public PictureFrontEnd {
 public:
  // Live, or recording `capture_frames` frames (the machine must then run the virtual clock).
  CanvasFrontEnd(CanvasPage& page, std::optional<uint64_t> capture_frames);

  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override;
  void service() override;
  void delay(uint32_t ms) override;
  void display_changed(bool text_mode) override;

  // The frame checksum lines so far; the reason when recording failed, else empty.
  const std::string& capture_text() const { return capture_text_; }
  const std::string& capture_error() const { return capture_error_; }
  uint64_t frames_recorded() const { return frames_; }
  const CanvasTimings& timings() const { return timings_; }

 private:
  // The BIOS buffer, filled from the page's events at each look.
  class PageKeys final : public pc::KeySource {
   public:
    explicit PageKeys(CanvasPage& page) : page_(page) {}
    bool key_waiting() override;
    pc::BiosKey take_key() override;

   private:
    void gather();
    CanvasPage& page_;
    pc::KeyBuffer buffer_;
  };

  void refresh() override;
  void record(uint32_t pause_ms);
  void keep_page_responsive();
  uint64_t now_ns() const;

  CanvasPage& page_;
  std::optional<uint64_t> capture_frames_;
  PageKeys page_keys_;
  pc::ScriptedKeys script_;  // recording: one key after the frames, the page's ignored
  std::vector<uint8_t> rgba_;
  pc::Scanout scanout_;
  std::string capture_text_, capture_error_;
  uint64_t frames_ = 0;
  CanvasTimings timings_;
  std::optional<uint64_t> wait_ended_ns_;  // when the program's last pause ended
  std::chrono::steady_clock::time_point last_yield_ = std::chrono::steady_clock::now();
};

}  // namespace front
