// The canvas front-end: pictures as RGBA for the page, the page's key events as BIOS keys.
#include "front/canvas.h"

#include "pc/machine.h"

namespace front {

// ---- keys ---------------------------------------------------------------------------

void CanvasFrontEnd::PageKeys::gather() {
  // As a keyboard fills the BIOS buffer: a key that finds it full is lost.
  while (std::optional<PageKey> event = page_.next_key()) {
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

namespace {
uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

void CanvasFrontEnd::delay(uint32_t ms) {
  const uint64_t start = steady_ns();
  if (wait_ended_ns_ && timings_.work_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.work_ms.push_back(static_cast<double>(start - *wait_ended_ns_) / 1e6);
  }
  PictureFrontEnd::delay(ms);
  const uint64_t end = steady_ns();
  if (timings_.late_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.late_ms.push_back(static_cast<double>(end - start) / 1e6 - ms);
  }
  wait_ended_ns_ = end;
}

void CanvasFrontEnd::display_changed(bool text_mode) {
  if (text_mode) {
    page_.show_text_screen();
  } else {
    feed_.invalidate();
  }
}

void CanvasFrontEnd::refresh() {
  const uint64_t start = steady_ns();
  const std::vector<uint32_t>* picture = feed_.next(*machine_);
  if (picture == nullptr) return;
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
