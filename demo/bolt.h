// The bolt generator: one frame of the lightning effect, a blue bolt walking from the top row
// to the bottom row of a cleared work frame, sometimes on a white flash.
#pragma once

#include <stdint.h>

#include "demo/frame.h"

// The values chosen for one frame.
struct BoltParams {
  int32_t start_column;  // the walk's column before row 0, 0 to 318
  int32_t wait_ms;       // pause after the frame, 30 to 99
  float core;            // intensity of the bolt's centre, 100 to 255
  float mid;             // core - 40, next to the centre
  float outer;           // core - 150, two places from the centre; may be negative
  bool flash;            // the background is white
};

// Draws one frame into `frame`, whose pixels are all 0 on entry, and returns its values.
// Takes exactly 484 values from demo_random: 4 for the frame, then 2 for each row.
BoltParams render_bolt_frame(WorkFrame* frame);
