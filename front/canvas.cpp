// The canvas front-end: pictures as RGBA for the page, the page's key events as BIOS keys,
// the page's pause, and the way to a still.
#include "front/canvas.h"

#include <algorithm>

#include "front/flashes.h"
#include "pc/machine.h"
#include "pixels/kernels.h"
#include "pixels/xrgb8888.h"

namespace front {

namespace {

// How long a paused PC hands the browser before it looks again whether it may go on.
constexpr uint32_t kPausedRestMs = 50;
// How often a run on its way to a still asks the page whether to go on.
constexpr uint64_t kAskEveryNs = 50'000'000;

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

// ---- the schedule ---------------------------------------------------------------------

uint64_t PauseSchedule::deadline(uint64_t now_ns, uint32_t ms) {
  const uint64_t pause = uint64_t{ms} * 1'000'000;
  if (!due_ns_ || now_ns > *due_ns_ + kForgiveNs) {
    if (due_ns_) ++restarts_;
    due_ns_ = now_ns;
  }
  const uint64_t on_time = *due_ns_ + pause;
  *due_ns_ = on_time;
  return std::max(on_time, now_ns + pause / 2);
}

// ---- the front-end --------------------------------------------------------------------

void CanvasFrontEnd::delay(uint32_t ms) {
  const uint64_t frame = waits_++;  // the picture as the program begins a wait
  if (still_frame_) {
    if (frame < *still_frame_) ask_the_page(frame);
    if (frame >= *still_frame_) reach_still();
  }
  pc::Clock& clock = machine_->clock();
  const uint64_t start = steady_ns();
  if (wait_ended_ns_ && timings_.work_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.work_ms.push_back(static_cast<double>(start - *wait_ended_ns_) / 1e6);
  }
  const uint64_t now = clock.now_ns();
  const bool live = !clock.is_virtual();
  const uint64_t deadline = live ? schedule_.deadline(now, ms) : now + uint64_t{ms} * 1'000'000;
  if (live && !schedule_from_ns_) schedule_from_ns_ = now;
  pauses_ns_ += uint64_t{ms} * 1'000'000;
  wait_in_delay(deadline);
  const uint64_t end = clock.now_ns();
  if (live && !paused_in_wait_ && timings_.late_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.late_ms.push_back((static_cast<double>(end) - static_cast<double>(deadline)) / 1e6);
    timings_.behind_ms.push_back(
        (static_cast<double>(end) - static_cast<double>(*schedule_from_ns_ + pauses_ns_)) / 1e6);
  }
  paused_in_wait_ = false;
  wait_ended_ns_ = steady_ns();
}

void CanvasFrontEnd::wait_until(uint64_t deadline_ns) {
  pc::Clock& clock = machine_->clock();
  if (clock.is_virtual()) {
    FrontEnd::wait_until(deadline_ns);
    return;
  }
  service();
  // A picture the refresh rate held back is shown as soon as it may be; after that nothing
  // changes until the program runs again.
  while (!feed_.settled() && feed_.due_ns() < deadline_ns) {
    clock.sleep_until(feed_.due_ns());
    service();
  }
  clock.sleep_until(deadline_ns);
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

std::optional<uint64_t> CanvasFrontEnd::shown_frame() const {
  if (waits_ == 0) return std::nullopt;
  return waits_ - 1;
}

void CanvasFrontEnd::set_paused(bool paused) {
  if (paused == paused_ || reaching_still() || machine_ == nullptr) return;
  paused_ = paused;
  if (paused) paused_in_wait_ = true;
  machine_->clock().hold(paused);
  if (paused) show(feed_.now_scanout(*machine_));
  page_.show_paused(paused, shown_frame());
}

void CanvasFrontEnd::set_softened(bool softened) {
  if (softened == softened_) return;
  softened_ = softened;
  if (shown_ != nullptr) show(shown_);
}

const std::vector<uint32_t>& CanvasFrontEnd::exact_picture() {
  exact_.clear();
  if (shown_ != nullptr) to_canvas(*shown_, false, exact_);
  return exact_;
}

void CanvasFrontEnd::reach_still() {
  still_frame_.reset();
  machine_->clock().go_live();
  schedule_.restart();
  set_paused(true);
}

// A few times a second on the way to a still: the page may hold the run there while it
// asks its user, or stop it there.
void CanvasFrontEnd::ask_the_page(uint64_t reached) {
  for (uint64_t now = steady_ns(); now - asked_ns_ >= kAskEveryNs; now = steady_ns()) {
    asked_ns_ = now;
    switch (page_.reaching(reached, *still_frame_)) {
      case CanvasPage::Reach::go_on:
        return;
      case CanvasPage::Reach::stop_here:
        still_frame_ = reached;
        return;
      case CanvasPage::Reach::hold:
        page_.rest(kPausedRestMs);
        asked_ns_ = 0;  // and asked again at once
        break;
    }
  }
}

// While the PC is paused the program is held here, in the service of its key poll or
// wait, until the page lets it go on; the picture stays as the pause found it.
void CanvasFrontEnd::refresh() {
  if (reaching_still()) return;
  while (paused_) page_.rest(kPausedRestMs);
  show(feed_.next_scanout(*machine_));
}

void CanvasFrontEnd::show(const pc::Scanout* picture) {
  if (picture == nullptr) return;
  const uint64_t start = steady_ns();
  shown_ = picture;
  to_canvas(*picture, softened_, rgba_);
  page_.show_picture(reinterpret_cast<const uint8_t*>(rgba_.data()), picture->width,
                     picture->height);
  ++timings_.pictures;
  if (timings_.paint_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.paint_ms.push_back(static_cast<double>(steady_ns() - start) / 1e6);
  }
}

// The 16-bit mode's pixels straight from the scan-out (through a table of every colour
// softened, when softened); the other modes through XRGB8888.
void CanvasFrontEnd::to_canvas(const pc::Scanout& picture, bool softened,
                               std::vector<uint32_t>& out) {
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  out.resize(count);
  const std::span<const uint8_t> bytes = picture.bytes();
  if (picture.bits_per_pixel == 16 && bytes.size() >= count * 2) {
    // A vector's storage is aligned for 16-bit pixels.
    const auto* from = reinterpret_cast<const uint16_t*>(bytes.data());
    if (!softened) {
      pixels::rgb565_to_rgba8888(from, out.data(), count);
      return;
    }
    if (softened_rgb565_.empty()) {
      softened_rgb565_.resize(0x10000);
      for (uint32_t v = 0; v < 0x10000; ++v) {
        softened_rgb565_[v] =
            pixels::rgba_of_xrgb(front::softened(pixels::xrgb_of_rgb565(static_cast<uint16_t>(v))));
      }
    }
    for (size_t i = 0; i < count; ++i) out[i] = softened_rgb565_[from[i]];
    return;
  }
  pixels::to_xrgb8888(picture, xrgb_);
  uint32_t last_in = 0, last_out = pixels::rgba_of_xrgb(0);  // a run of one colour softened once
  for (size_t i = 0; i < count && i < xrgb_.size(); ++i) {
    if (!softened) {
      out[i] = pixels::rgba_of_xrgb(xrgb_[i]);
    } else {
      if (xrgb_[i] != last_in)
        last_in = xrgb_[i], last_out = pixels::rgba_of_xrgb(front::softened(last_in));
      out[i] = last_out;
    }
  }
}

}  // namespace front
