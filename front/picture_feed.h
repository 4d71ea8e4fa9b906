// What a front-end shows, taken from the card when it is due: at most once a refresh
// interval (70 Hz) after the last picture shown, only when the program may have drawn
// since the last look, and only when the picture changed or the front-end asked for it
// again (a resized window, a cleared screen).
#pragma once

#include <cstdint>
#include <vector>

#include "pc/front_end.h"
#include "pc/video_card.h"

namespace front {

class PictureFeed {
 public:
  // The card's picture as XRGB8888 (width() x height()) when a new one is due; else null.
  // In text mode there is none.
  const std::vector<uint32_t>* next(pc::Machine& machine) { return xrgb_of(next_scanout(machine)); }
  // The card's picture as it is now, due or not (a pause holds it); null in text mode.
  const std::vector<uint32_t>* now(pc::Machine& machine) { return xrgb_of(now_scanout(machine)); }
  // The same as the card's own scan-out (the feed's copy, kept until the next picture),
  // for a front-end that turns it into pixels of its own.
  const pc::Scanout* next_scanout(pc::Machine& machine);
  const pc::Scanout* now_scanout(pc::Machine& machine);
  // The program ran since the last look: the picture may have changed.
  void program_ran() { looked_ = false; }
  // The next picture due is given out even when it has not changed.
  void invalidate() { invalidated_ = true; }
  // The picture has been looked at since the program last ran and nothing asks for it
  // again: there is nothing new to show until the program runs.
  bool settled() const { return looked_ && !invalidated_; }
  // When a picture held back by the refresh rate may be shown, on the machine's clock.
  uint64_t due_ns() const { return shown_ns_ + pc::FrontEnd::kRefreshIntervalNs; }
  int width() const { return shown_.width; }
  int height() const { return shown_.height; }

 private:
  const pc::Scanout* shown_at(uint64_t now_ns);  // taken_ becomes what is shown
  const std::vector<uint32_t>* xrgb_of(const pc::Scanout* shown);

  pc::Scanout taken_, shown_;
  std::vector<uint32_t> xrgb_;
  bool any_shown_ = false;
  bool looked_ = false;  // at the picture since the program last ran
  bool invalidated_ = true;
  uint64_t shown_ns_ = 0;
};

// A front-end that shows the card's picture. The program is single-threaded: it cannot
// draw while it waits, so within one of its waits the picture is looked at only until
// the look has been made, however often the wait services the front-end.
class PictureFrontEnd : public pc::FrontEnd {
 public:
  void service() override;
  void delay(uint32_t ms) override;
  void wait_for_key() override;

 protected:
  // Gathers input and shows what the feed gives, if anything.
  virtual void refresh() = 0;
  // The program's wait, as delay() waits, until `deadline_ns` on the machine's clock.
  void wait_in_delay(uint64_t deadline_ns);
  PictureFeed feed_;

 private:
  bool waiting_ = false;  // inside one of the program's waits
};

// Where a picture goes in an area (a window): scaled by the largest whole number that fits
// and centred, the rest left black; shrunk to fit, proportions kept, in a smaller area.
struct Placement {
  int x, y, width, height;
};
Placement place_picture(int width, int height, int area_width, int area_height);

// Whether two scan-outs show the same image.
bool same_picture(const pc::Scanout& a, const pc::Scanout& b);

}  // namespace front
