// The canvas front-end: the card's picture for a web page's canvas and keys from the
// page's key events (front/page_keys.h), the PC paused and going on as the page asks, and
// a run brought at once to a chosen frame to show as a still. The page itself (drawing,
// its events, its text screen) is behind CanvasPage, so this is the same code in the
// browser and, under test, natively; front/page_turns.h gives the page its turns while
// the program runs.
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
  // What the page wants of a run on its way to a still (CanvasPage::reaching).
  enum class Reach { go_on, hold, stop_here };

  virtual ~CanvasPage() = default;
  // Shows `rgba` (width x height pixels, four bytes each, top row first) on the canvas.
  virtual void show_picture(const uint8_t* rgba, int width, int height) = 0;
  // The display is in text mode: the page shows its text screen instead of the canvas.
  virtual void show_text_screen() = 0;
  // The next key event the page has seen, in order, or none.
  virtual std::optional<PageKey> next_key() = 0;
  // Hands control to the browser for a moment, so the page draws and takes its events.
  virtual void yield() = 0;
  // The PC is paused (true) or goes on (false): the page marks the picture so. `frame` is
  // the number of the program's frame the picture is, as a still numbers it, when it is one.
  virtual void show_paused(bool paused, std::optional<uint64_t> frame) = 0;
  // Hands control to the browser for about `ms` milliseconds: a paused PC waits so.
  virtual void rest(uint32_t ms) = 0;
  // The run on its way to the still of frame `frame` has reached frame `reached`: whether
  // it goes on, holds there a while (it asks again after a rest), or stops there and shows
  // the frame reached as the still instead. Asked a few times a second.
  virtual Reach reaching(uint64_t reached, uint64_t frame) {
    (void)reached, (void)frame;
    return Reach::go_on;
  }
};

// The ends of a live run's pauses, held to the run's own schedule: each pause ends when
// the pauses before it, added up from the first, say it does, not its length after the
// last one ended, so that the time a pause ends late is taken out of the next ones instead
// of adding up. Never more than half a pause is taken out, so no frame flashes by; a run
// held up for longer than kForgiveNs (a page in a background tab, whose timers are slowed
// to one a second) starts its schedule again from there instead of catching up in a burst.
class PauseSchedule {
 public:
  static constexpr uint64_t kForgiveNs = 1'000'000'000;

  // When a pause of `ms` milliseconds that begins at `now_ns` ends.
  uint64_t deadline(uint64_t now_ns, uint32_t ms);
  // The next pause begins the schedule again (the clock went live, say).
  void restart() { due_ns_.reset(); }
  // How often the run was held up too long to catch up.
  uint64_t restarts() const { return restarts_; }

 private:
  std::optional<uint64_t> due_ns_;  // when the schedule says the next pause begins
  uint64_t restarts_ = 0;
};

// What the page's run took, for people measuring it, per pause of the program and per
// picture shown (the first samples, up to a limit).
struct CanvasTimings {
  static constexpr size_t kMaxSamples = 100'000;
  uint64_t pictures = 0;
  std::vector<double> work_ms;   // the program's own time between two pauses
  std::vector<double> paint_ms;  // handing a picture to the page
  std::vector<double> late_ms;   // how much later than its schedule each pause ended
  // How much later each pause ended than the pauses since the live run's first add up to.
  std::vector<double> behind_ms;
};

class CanvasFrontEnd final : public PictureFrontEnd {
 public:
  // With `still_frame`, the run is brought to that frame at once, on a machine whose clock
  // is virtual until then (pc::ClockKind::virtual_then_real), showing nothing and reading
  // no key on the way; the frame is shown, the clock goes live and the PC is paused there.
  // Frames are counted as the recorder counts them: frame N is the picture as the program
  // begins its wait number N (from 0). A program that waits for a key first stops there.
  explicit CanvasFrontEnd(CanvasPage& page, std::optional<uint64_t> still_frame = std::nullopt)
      : page_(page), keys_(*this), still_frame_(still_frame) {}

  pc::KeySource& keys() override { return keys_; }
  void delay(uint32_t ms) override;
  // On the real clock a look at the picture (and another once the refresh rate lets it be
  // shown, when it held it back) and one sleep: the page takes its events while the module
  // sleeps, and a pause holds the clock.
  void wait_until(uint64_t deadline_ns) override;
  void wait_for_key() override;
  void display_changed(bool text_mode) override;

  // Pauses the PC or lets it go on, as the page asks: its clock stands still, the program
  // is held at its next look at the keyboard or the clock, and the picture the pause holds
  // is the card's as it is at that moment. Not while a still is being reached.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // Whether the run is still on its way to the frame it shows as a still.
  bool reaching_still() const { return still_frame_.has_value(); }
  // The number of the program's frame the card shows, counted as a still counts them: the
  // number of its waits begun, less one; none before its first.
  std::optional<uint64_t> shown_frame() const;

  // The pictures are shown softened (front/flashes.h) or exact; the one shown now again so.
  void set_softened(bool softened);
  bool softened() const { return softened_; }
  // The picture shown last, exact whether or not it was shown softened, as RGBA words (the
  // bytes red, green, blue, alpha; width x height of the last picture); empty before the
  // first.
  const std::vector<uint32_t>& exact_picture();
  int picture_width() const { return feed_.width(); }
  int picture_height() const { return feed_.height(); }

  const CanvasTimings& timings() const { return timings_; }

 private:
  // The BIOS buffer, filled from the page's events at each look; the page keeps them while
  // a still is being reached.
  class PageKeys final : public pc::KeySource {
   public:
    explicit PageKeys(CanvasFrontEnd& front_end) : front_end_(front_end) {}
    bool key_waiting() override;
    pc::BiosKey take_key() override;

   private:
    void gather();
    CanvasFrontEnd& front_end_;
    pc::KeyBuffer buffer_;
  };

  void refresh() override;
  void show(const pc::Scanout* picture);
  // The scan-out as the canvas's RGBA words into `out`, softened or exact.
  void to_canvas(const pc::Scanout& picture, bool softened, std::vector<uint32_t>& out);
  void reach_still();
  void ask_the_page(uint64_t reached);  // on the way to a still, at frame `reached`

  CanvasPage& page_;
  PageKeys keys_;
  std::optional<uint64_t> still_frame_;  // the frame to show as a still, until it is shown
  uint64_t waits_ = 0;                   // the program's waits begun
  uint64_t asked_ns_ = 0;                // when the page was last asked on the way to a still
  bool paused_ = false;
  bool paused_in_wait_ = false;  // a pause came into the program's current wait
  bool softened_ = false;
  const pc::Scanout* shown_ = nullptr;  // the feed's picture shown last
  std::vector<uint32_t> rgba_, exact_, xrgb_;
  std::vector<uint32_t> softened_rgb565_;  // each 16-bit colour softened, once softening is on
  PauseSchedule schedule_;
  std::optional<uint64_t> schedule_from_ns_;  // when the live run's first pause began
  uint64_t pauses_ns_ = 0;                    // the pauses since, added up
  CanvasTimings timings_;
  std::optional<uint64_t> wait_ended_ns_;  // when the program's last pause ended
};

}  // namespace front
