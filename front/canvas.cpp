// The canvas front-end: pictures as RGBA for the page, the page's key events as BIOS keys,
// the page's pause, and the way to a still.
#include "front/canvas.h"

#include "pc/machine.h"

namespace front {

namespace {

// How long a paused PC hands the browser before it looks again whether it may go on.
constexpr uint32_t kPausedRestMs = 50;

uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// ---- keys ---------------------------------------------------------------------------

void CanvasFrontEnd::PageKeys::gather() {
  if (front_end_.reaching_still()) return;
  // As a keyboard fills the BIOS buffer: a key that finds it full is lost.
  while (std::optional<PageKey> event = front_end_.page_.next_key()) {
    if (const std::optional<pc::BiosKey> key = bios_key_for_page(*event)) buffer_.push(*key);
  }
}

bool CanvasFrontEnd::PageKeys::key_waiting() {
  gather();
  return buffer_.key_waiting();
}

pc::BiosKey CanvasFrontEnd::PageKeys::take_key() {
  gather();
  return buffer_.take_key();
}

// ---- the front-end --------------------------------------------------------------------

void CanvasFrontEnd::delay(uint32_t ms) {
  if (still_frame_) {
    // The picture as the program begins a wait is frame number `waits_`.
    if (waits_ == *still_frame_) {
      reach_still();
    } else {
      ++waits_;
    }
  }
  const uint64_t start = steady_ns();
  if (wait_ended_ns_ && timings_.work_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.work_ms.push_back(static_cast<double>(start - *wait_ended_ns_) / 1e6);
  }
  PictureFrontEnd::delay(ms);
  const uint64_t end = steady_ns();
  if (!paused_in_wait_ && !reaching_still() &&
      timings_.late_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.late_ms.push_back(static_cast<double>(end - start) / 1e6 - ms);
  }
  paused_in_wait_ = false;
  wait_ended_ns_ = end;
}

void CanvasFrontEnd::wait_for_key() {
  if (still_frame_) reach_still();  // no frame comes while the program waits for a key
  PictureFrontEnd::wait_for_key();
}

void CanvasFrontEnd::display_changed(bool text_mode) {
  if (text_mode) {
    page_.show_text_screen();
  } else {
    feed_.invalidate();
  }
}

void CanvasFrontEnd::set_paused(bool paused) {
  if (paused == paused_ || reaching_still() || machine_ == nullptr) return;
  paused_ = paused;
  if (paused) paused_in_wait_ = true;
  machine_->clock().hold(paused);
  if (paused) show(feed_.now(*machine_));
  page_.show_paused(paused);
}

void CanvasFrontEnd::reach_still() {
  still_frame_.reset();
  machine_->clock().go_live();
  set_paused(true);
}

// While the PC is paused the program is held here, in the service of its key poll or
// wait, until the page lets it go on; the picture stays as the pause found it.
void CanvasFrontEnd::refresh() {
  if (reaching_still()) return;
  while (paused_) page_.rest(kPausedRestMs);
  show(feed_.next(*machine_));
}

void CanvasFrontEnd::show(const std::vector<uint32_t>* picture) {
  if (picture == nullptr) return;
  const uint64_t start = steady_ns();
  rgba_.resize(picture->size() * 4);
  uint8_t* out = rgba_.data();
  for (uint32_t pixel : *picture) {
    *out++ = static_cast<uint8_t>(pixel >> 16);
    *out++ = static_cast<uint8_t>(pixel >> 8);
    *out++ = static_cast<uint8_t>(pixel);
    *out++ = 0xFF;
  }
  page_.show_picture(rgba_.data(), feed_.width(), feed_.height());
  ++timings_.pictures;
  if (timings_.paint_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.paint_ms.push_back(static_cast<double>(steady_ns() - start) / 1e6);
  }
}

}  // namespace front
