// The effect's frames (tests/demo/effect_frames.h) as a front-end receives them: XRGB8888
// of 320x240, converted as the card converts them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/video_card.h"
#include "pixels/xrgb8888.h"
#include "tests/demo/effect_frames.h"

namespace fronttest {

inline std::vector<std::vector<uint32_t>> bolt_frames(int count) {
  std::vector<std::vector<uint32_t>> frames;
  for (const effect_frames::Shown& shown : effect_frames::first(count)) {
    pc::Scanout scanout;
    scanout.console = false;
    scanout.width = kFrameWidth, scanout.height = kFrameHeight, scanout.bits_per_pixel = 16;
    scanout.pixels.resize(shown.screen.size() * sizeof(uint16_t));
    std::memcpy(scanout.pixels.data(), shown.screen.data(), scanout.pixels.size());
    frames.emplace_back();
    pixels::to_xrgb8888(scanout, frames.back());
  }
  return frames;
}

}  // namespace fronttest
