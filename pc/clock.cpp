// The real clock: CLOCK_MONOTONIC, and absolute sleeps so a wait never drifts. In a
// browser the wait hands control back to the page until the deadline (the module is built
// so it can be suspended there), since nothing may block the page's one thread.
#include "pc/clock.h"

#include <time.h>

#include <cerrno>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace pc {

namespace {
uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace

RealClock::RealClock() : epoch_ns_(monotonic_ns()) {}

uint64_t RealClock::now_ns() const { return (held_ ? held_at_ns_ : monotonic_ns()) - epoch_ns_; }

void RealClock::hold(bool paused) {
  if (paused == held_) return;
  const uint64_t now = monotonic_ns();
  if (paused) {
    held_at_ns_ = now;
  } else {
    epoch_ns_ += now - held_at_ns_;
  }
  held_ = paused;
}

void RealClock::sleep_until(uint64_t deadline_ns) {
#ifdef __EMSCRIPTEN__
  // A page's timer never fires early by design but may by a rounding: wait out the rest.
  for (uint64_t now = now_ns(); now < deadline_ns; now = now_ns()) {
    emscripten_sleep(static_cast<unsigned>((deadline_ns - now + 999'999) / 1'000'000));
  }
#else
  const uint64_t absolute = epoch_ns_ + deadline_ns;
  timespec until{};
  until.tv_sec = static_cast<time_t>(absolute / 1'000'000'000ull);
  until.tv_nsec = static_cast<long>(absolute % 1'000'000'000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
#endif
}

uint64_t VirtualThenRealClock::now_ns() const {
  return real_ ? live_from_ns_ + real_->now_ns() : virtual_.now_ns();
}

void VirtualThenRealClock::sleep_until(uint64_t deadline_ns) {
  if (!real_) {
    virtual_.sleep_until(deadline_ns);
  } else if (deadline_ns > live_from_ns_) {
    real_->sleep_until(deadline_ns - live_from_ns_);
  }
}

void VirtualThenRealClock::hold(bool paused) {
  if (real_) real_->hold(paused);
}

void VirtualThenRealClock::go_live() {
  if (real_) return;
  live_from_ns_ = virtual_.now_ns();
  real_ = std::make_unique<RealClock>();
}

}  // namespace pc
