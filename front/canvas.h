// The canvas front-end: the card's picture for a web page's canvas and keys from the
// page's key events (front/page_keys.h). The page itself (drawing, its events, its text
// screen) is behind CanvasPage, so this is the same code in the browser and, under test,
// natively; front/page_turns.h gives the page its turns while the program runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/page_keys.h"
#include "front/picture_feed.h"
#include "pc/keyboard.h"

namespace front {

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
  explicit CanvasFrontEnd(CanvasPage& page) : page_(page), keys_(page) {}

  pc::KeySource& keys() override { return keys_; }
  void delay(uint32_t ms) override;
  void display_changed(bool text_mode) override;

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

  CanvasPage& page_;
  PageKeys keys_;
  std::vector<uint8_t> rgba_;
  CanvasTimings timings_;
  std::optional<uint64_t> wait_ended_ns_;  // when the program's last pause ended
};

}  // namespace front
