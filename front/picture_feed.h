// What a front-end shows, taken from the card when it is due: at most once a refresh
// interval (70 Hz) after the last picture shown, and only when the picture changed or the
// front-end asked for it again (a resized window, a cleared screen).
#pragma once

#include <cstdint>
#include <vector>

#include "pc/video_card.h"

namespace pc {
class Machine;
}

namespace front {

class PictureFeed {
 public:
  // The card's picture as XRGB8888 (width() x height()) when a new one is due; else null.
  // In text mode there is none.
  const std::vector<uint32_t>* next(pc::Machine& machine);
  // The next picture due is given out even when it has not changed.
  void invalidate() { invalidated_ = true; }
  int width() const { return shown_.width; }
  int height() const { return shown_.height; }

 private:
  pc::Scanout taken_, shown_;
  std::vector<uint32_t> xrgb_;
  bool any_shown_ = false;
  bool invalidated_ = true;
  uint64_t shown_ns_ = 0;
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
