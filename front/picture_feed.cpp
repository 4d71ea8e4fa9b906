// The paced, change-driven feed of pictures from the card to a front-end.
#include "front/picture_feed.h"

#include <algorithm>
#include <span>
#include <utility>

#include "pc/machine.h"
#include "pixels/kernels.h"
#include "pixels/xrgb8888.h"

namespace front {

// The sizes are compared before the bytes, so same_bytes() is given a length that holds for both.
// Palette and DAC width count only at 8 bits per pixel, where a palette change alone makes a new
// picture.
bool same_picture(const pc::Scanout& a, const pc::Scanout& b) {
  if (a.console != b.console || a.width != b.width || a.height != b.height ||
      a.bits_per_pixel != b.bits_per_pixel || a.bytes().size() != b.bytes().size() ||
      !pixels::same_bytes(a.bytes().data(), b.bytes().data(), a.bytes().size())) {
    return false;
  }
  return a.bits_per_pixel != 8 || (a.palette == b.palette && a.dac_bits == b.dac_bits);
}

Placement place_picture(int width, int height, int area_width, int area_height) {
  if (width <= 0 || height <= 0 || area_width <= 0 || area_height <= 0) return {0, 0, 0, 0};
  const int scale = std::min(area_width / width, area_height / height);
  int w = width * scale, h = height * scale;
  // The picture is larger than the area in some dimension. The tighter side is filled and the
  // other follows: 640x480 in 320x400 gives 320x240, placed at y = 80. The products are 64-bit so
  // they cannot overflow.
  if (scale == 0) {
    const bool by_width = int64_t{area_width} * height <= int64_t{area_height} * width;
    w = by_width ? area_width : static_cast<int>(int64_t{area_height} * width / height);
    h = by_width ? static_cast<int>(int64_t{area_width} * height / width) : area_height;
  }
  return {(area_width - w) / 2, (area_height - h) / 2, w, h};
}

const pc::Scanout* PictureFeed::next_scanout(pc::Machine& machine) {
  if (looked_ && !invalidated_) return nullptr;
  const uint64_t now = machine.clock().now_ns();
  // Returning before looked_ is set keeps the look pending, so a later call still makes it once
  // the interval is over.
  if (any_shown_ && now - shown_ns_ < pc::FrontEnd::kRefreshIntervalNs) return nullptr;
  // The card's picture is looked at where it lies, and copied only when it is new.
  machine.card().lend_scanout(taken_);
  looked_ = true;
  if (taken_.console) return nullptr;
  // An unchanged picture leaves shown_ns_ alone, so the next change is not held back by this look.
  if (any_shown_ && !invalidated_ && same_picture(taken_, shown_)) return nullptr;
  return shown_at(now);
}

// Skips the interval and the comparison, but shown_at() still restarts the interval for
// next_scanout().
const pc::Scanout* PictureFeed::now_scanout(pc::Machine& machine) {
  machine.card().lend_scanout(taken_);
  looked_ = true;
  if (taken_.console) return nullptr;
  return shown_at(machine.clock().now_ns());
}

const pc::Scanout* PictureFeed::shown_at(uint64_t now_ns) {
  shown_ = taken_;  // the lent bytes made its own, as the card will draw over them
  if (shown_.lent.data() != nullptr) {
    shown_.pixels.assign(shown_.lent.begin(), shown_.lent.end());
    shown_.lent = {};
  }
  any_shown_ = true;
  invalidated_ = false;
  shown_ns_ = now_ns;
  return &shown_;
}

const std::vector<uint32_t>* PictureFeed::xrgb_of(const pc::Scanout* shown) {
  if (shown == nullptr) return nullptr;
  pixels::to_xrgb8888(*shown, xrgb_);
  return &xrgb_;
}

void PictureFrontEnd::service() {
  // Services made inside a wait leave looked_ set, so one wait does not repeat the look.
  if (!waiting_) feed_.program_ran();  // called from the program's own key poll or read
  refresh();
}

void PictureFrontEnd::delay(uint32_t ms) {
  // Widened before multiplying, as 32 bits would overflow from 4295 ms.
  wait_in_delay(machine_->clock().now_ns() + uint64_t{ms} * 1'000'000);
}

void PictureFrontEnd::wait_in_delay(uint64_t deadline_ns) {
  // Marked once before waiting, so what the program drew before this delay gets looked at.
  feed_.program_ran();
  waiting_ = true;
  wait_until(deadline_ns);
  waiting_ = false;
}

void PictureFrontEnd::wait_for_key() {
  waiting_ = true;
  FrontEnd::wait_for_key();
  waiting_ = false;
}

}  // namespace front
