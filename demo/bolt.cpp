// The bolt generator. The arithmetic is in double precision and every sum and product in it is
// exact there, so the frames come out bit for bit; values are rounded to single precision only
// where they are stored as floats.
#include "demo/bolt.h"

#include <string.h>

#include "demo/random.h"

// The single-precision value nearest to 1/32767: 32769 * 2^-30. Its double-precision cousin
// would turn a draw of 32767 into a start column of 319 and a pause of 100 ms. (The
// compiler's own bit cast: not every C++ library this is built with has std::bit_cast.)
constexpr float kUnitScale = 0x1.0002p-15f;
static_assert(__builtin_bit_cast(uint32_t, kUnitScale) == 0x38000100u);

constexpr float kStartColumnSpan = 319.0f;
constexpr float kWaitSpan = 70.0f;
constexpr float kWaitBase = 30.0f;
constexpr float kCoreSpan = 155.0f;
constexpr float kCoreBase = 100.0f;
constexpr float kFlashScale = 10.0f;
constexpr float kFlashThreshold = 2.0f;
constexpr float kMidOffset = -40.0f;
constexpr float kOuterOffset = -150.0f;
constexpr double kGlowThreshold = 0.5;

// One draw times the scale, in double precision and not yet rounded.
static double scaled_draw() { return static_cast<double>(demo_random()) * kUnitScale; }

// A draw's unit value, 0 to 1, rounded to single precision.
static double unit_draw() { return static_cast<float>(scaled_draw()); }

// The work pixel for an intensity: the low eight bits of its truncated value, as blue. A
// negative intensity keeps its two's-complement bits (-50 becomes blue 206).
static uint32_t blue_pixel(float intensity) {
  int32_t level = static_cast<int32_t>(intensity);
  return static_cast<uint32_t>(level & 0xFF) << 8;
}

// Writes the pixel at linear index `index`; writes outside the frame are dropped.
static void put_index(WorkFrame* frame, int32_t index, uint32_t value) {
  if (index >= 0 && index < kFramePixels) frame->pixel[index] = value;
}

// Writes column offset `target` of `row`, addressed linearly: an offset past the row's end
// lands in a following row, a negative one in the row above.
static void put_pixel(WorkFrame* frame, int32_t row, double target, uint32_t value) {
  put_index(frame, kFrameWidth * row + static_cast<int32_t>(target), value);
}

BoltParams render_bolt_frame(WorkFrame* frame) {
  BoltParams params;
  params.start_column = static_cast<int32_t>(scaled_draw() * kStartColumnSpan);
  params.wait_ms = static_cast<int32_t>(scaled_draw() * kWaitSpan + kWaitBase);
  params.core = static_cast<float>(scaled_draw() * kCoreSpan + kCoreBase);
  params.flash = scaled_draw() * kFlashScale < kFlashThreshold;
  params.mid = static_cast<float>(static_cast<double>(params.core) + kMidOffset);
  params.outer = static_cast<float>(static_cast<double>(params.core) + kOuterOffset);

  if (params.flash) memset(frame->pixel, 0xFF, sizeof frame->pixel);

  const uint32_t core = blue_pixel(params.core);
  const uint32_t mid = blue_pixel(params.mid);
  const uint32_t outer = blue_pixel(params.outer);
  // The column is never wrapped or clamped; it stays within 0 to 798.
  int32_t column = params.start_column;
  for (int32_t row = 0; row < kFrameHeight; row++) {
    double u = unit_draw();
    double v = unit_draw();
    // The targets are t plus whole numbers, so wherever t + k is not negative its truncation
    // is trunc(t) + k: one conversion serves them all. Only a glow row with t below 2 has a
    // target below 0, and truncates each one itself.
    if (u < kGlowThreshold) {
      double t = column + v - u;
      if (t >= 2) {
        column = static_cast<int32_t>(t);
        const int32_t at = kFrameWidth * row + column;
        put_index(frame, at - 2, outer);
        put_index(frame, at - 1, mid);
        put_index(frame, at, core);
        put_index(frame, at + 1, mid);
        put_index(frame, at + 2, outer);
      } else {
        put_pixel(frame, row, t - 2, outer);
        put_pixel(frame, row, t - 1, mid);
        put_pixel(frame, row, t, core);
        put_pixel(frame, row, t + 1, mid);
        put_pixel(frame, row, t + 2, outer);
        column = static_cast<int32_t>(t);
      }
    } else {
      column = static_cast<int32_t>(column + v + u);  // never below 0
      const int32_t at = kFrameWidth * row + column;
      put_index(frame, at, core);
      put_index(frame, at + 1, mid);
    }
  }
  return params;
}
