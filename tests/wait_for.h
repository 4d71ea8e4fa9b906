// Waiting for a condition instead of sleeping a fixed time: polled until it holds or a
// deadline passes. The deadline is generous, as a loaded machine (a small CI machine
// running the suite in parallel) may be many times slower than a quiet one; a condition
// that holds ends the wait at once, so only a failure waits that long.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

namespace testsupport {

inline constexpr int kPatienceSeconds = 60;

// Polls `done` every `poll_ms` until it holds, for at most `seconds`; whether it held.
inline bool wait_for(const std::function<bool()>& done, int seconds = kPatienceSeconds,
                     int poll_ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    usleep(static_cast<useconds_t>(poll_ms) * 1000);
  }
  return done();
}

}  // namespace testsupport
