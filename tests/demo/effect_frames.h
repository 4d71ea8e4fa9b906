// The demo's frames as the effect itself computes them from its seed, for the tests of
// whatever records or shows them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"

namespace effect_frames {

// One frame of the demo as the effect computes it, and the pause after it.
struct Shown {
  int wait_ms;
  std::vector<uint16_t> screen;  // RGB565
};

// The first `count` frames of a run.
inline std::vector<Shown> first(int count) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  std::vector<Shown> frames;
  demo_seed(953);
  for (int i = 0; i < count; ++i) {
    std::memset(work.get(), 0, sizeof(WorkFrame));
    const BoltParams params = render_bolt_frame(work.get());
    pack_rgb565(work.get(), screen.get());
    frames.push_back({params.wait_ms, {screen->pixel, screen->pixel + kFramePixels}});
  }
  return frames;
}

}  // namespace effect_frames
