// Flashes of the picture as accessibility guidelines define a general flash, counted over a
// run's frames, and the softened picture a page shows instead, in which there are none. A
// general flash is a pair of opposing changes in relative luminance of a tenth of the
// maximum or more, where the darker picture is below 0.8, over a quarter of the screen or
// more; more than three in one second is the pattern that can trigger seizures.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace front {

inline constexpr double kFlashStep = 0.1;         // the change in relative luminance
inline constexpr double kFlashDarkerBelow = 0.8;  // the darker picture's, for a change to count
inline constexpr double kFlashArea = 0.25;        // of the screen's pixels

// The relative luminance of an XRGB8888 pixel's sRGB colour: 0 for black, 1 for white.
double relative_luminance(uint32_t xrgb);

// The brightest a softened pixel is. Any change between two softened pictures is then
// below kFlashStep, whatever their area and however often they change, so none is a
// flash; a fifth below the step leaves room for a display whose greys are a little
// brighter than sRGB's.
inline constexpr double kSoftenedMost = 0.08;

// The pixel as a softened picture shows it: unchanged when its relative luminance is at
// most kSoftenedMost, else its linear light scaled down to that, its hue kept (white
// becomes a dark grey).
uint32_t softened(uint32_t xrgb);

// Counts a run's flashes, frame after frame: the times the picture turns brighter by a
// flash's step over a flash's area (a white flash beginning), and the most of them that
// begin within one second of each other.
class FlashCounter {
 public:
  // The next frame, XRGB8888 pixels (all frames the same size), shown for `pause_ms`.
  void add(std::span<const uint32_t> pixels, uint32_t pause_ms);

  uint64_t flashes() const { return flashes_; }
  uint32_t most_in_a_second() const { return most_; }
  uint64_t frames() const { return frames_; }
  // When the next frame would be shown: the pauses of those added, in milliseconds.
  uint64_t shown_ms() const { return shown_ms_; }

 private:
  std::vector<uint32_t> last_;
  std::deque<uint64_t> recent_;  // when the flashes of the last second began
  uint64_t flashes_ = 0, frames_ = 0, shown_ms_ = 0;
  uint32_t most_ = 0;
};

// Runs `program` on a PC of its own on the virtual clock and counts its frames (the picture
// as each of its waits begins) until `seconds` of them have been shown, when a key ends
// it. The program's files (the demo's log.txt) go to the working directory, what it prints
// to `output_fd`. The program's status, or -1 when it ended before its time was shown.
int count_flashes(int (*program)(), uint32_t seconds, int output_fd, FlashCounter& counter);

}  // namespace front
