// The effect's two frame layouts: the 32-bit work frame it draws into and the 16-bit RGB565
// screen frame that is copied to the display, with the steps that bring one to the other.
#pragma once

#include <stdint.h>

constexpr int32_t kFrameWidth = 320;
constexpr int32_t kFrameHeight = 240;
constexpr int32_t kFramePixels = kFrameWidth * kFrameHeight;
constexpr int32_t kWorkFrameBytes = kFramePixels * 4;
constexpr int32_t kScreenFrameBytes = kFramePixels * 2;

// Row-major, top row first. Red in bits 24-31, green 16-23, blue 8-15; bits 0-7 are ignored.
struct WorkFrame {
  uint32_t pixel[kFrameWidth * kFrameHeight];
};

// Row-major, top row first, RGB565: red in bits 11-15, green 5-10, blue 0-4.
struct ScreenFrame {
  uint16_t pixel[kFrameWidth * kFrameHeight];
};

static_assert(sizeof(WorkFrame) == kWorkFrameBytes);
static_assert(sizeof(ScreenFrame) == kScreenFrameBytes);

// Writes every pixel of `screen`: each channel of the work pixel keeps its top bits.
void pack_rgb565(const WorkFrame* work, ScreenFrame* screen);

// Copies the screen frame to the first kScreenFrameBytes bytes of the frame buffer, which
// holds the image as 240 contiguous rows of 640 bytes. Nothing else there is touched.
void present_frame(const ScreenFrame* screen, void* frame_buffer);
