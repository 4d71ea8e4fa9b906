// The effect's frames, from the demo's seed, as a front-end receives them: XRGB8888 of
// 320x240.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "pc/video_card.h"

namespace fronttest {

inline std::vector<std::vector<uint32_t>> bolt_frames(int count) {
  static WorkFrame work;
  static ScreenFrame screen;
  demo_seed(953);
  std::vector<std::vector<uint32_t>> frames;
  for (int i = 0; i < count; ++i) {
    std::memset(&work, 0, sizeof work);
    render_bolt_frame(&work);
    pack_rgb565(&work, &screen);
    pc::Scanout scanout;
    scanout.console = false;
    scanout.width = kFrameWidth, scanout.height = kFrameHeight, scanout.bits_per_pixel = 16;
    scanout.pixels.resize(sizeof screen);
    std::memcpy(scanout.pixels.data(), &screen, sizeof screen);
    frames.emplace_back();
    pc::to_xrgb8888(scanout, frames.back());
  }
  return frames;
}

}  // namespace fronttest
