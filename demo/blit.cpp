// The clipped image blit. Clipping is settled once per call, in 64-bit arithmetic so that no
// combination of 32-bit positions and sizes overflows; the copy loop then moves whole rows of
// pixels with no per-pixel test.
#include "demo/blit.h"

#include "demo/frame.h"

// The part of the image that lands in the frame: its first row and column in the source, its
// first row and column in the frame, and its size.
struct BlitClip {
  int64_t source_row, source_column;
  int64_t frame_row, frame_column;
  int64_t rows, columns;
};

// Rows: drop those above the frame, then those below it.
static void clip_rows(int64_t y, int64_t height, BlitClip* clip) {
  clip->source_row = 0;
  clip->frame_row = y;
  clip->rows = height;
  if (y < 0) {
    clip->source_row = -y;
    clip->frame_row = 0;
    clip->rows = height + y;
  }
  if (clip->frame_row + clip->rows > kFrameHeight) clip->rows = kFrameHeight - clip->frame_row;
}

// Columns, one of four cases: the image fits across the frame, or it crosses the right edge,
// the left edge, or both. The part of each source row before or after the copied run is
// passed over by the row stride, never read.
static void clip_columns(int64_t x, int64_t width, BlitClip* clip) {
  int64_t right = x + width;
  if (x >= 0 && right <= kFrameWidth) {
    clip->source_column = 0;
    clip->frame_column = x;
    clip->columns = width;
  } else if (x >= 0) {
    clip->source_column = 0;
    clip->frame_column = x;
    clip->columns = kFrameWidth - x;
  } else if (right <= kFrameWidth) {
    clip->source_column = -x;
    clip->frame_column = 0;
    clip->columns = right;
  } else {
    clip->source_column = -x;
    clip->frame_column = 0;
    clip->columns = kFrameWidth;
  }
}

void blit_clipped(int32_t x, int32_t y, int32_t height, int32_t width, const uint32_t* source,
                  uint32_t* destination) {
  BlitClip clip;
  clip_rows(y, height, &clip);
  clip_columns(x, width, &clip);
  // Every row copies the same count, so a count of zero or less copies nothing at all, and no
  // pointer is formed into a source that may not be there.
  if (clip.rows <= 0 || clip.columns <= 0) return;

  const uint32_t* first = source + clip.source_row * width + clip.source_column;
  uint32_t* target = destination + clip.frame_row * kFrameWidth + clip.frame_column;
  for (int64_t row = 0; row < clip.rows; row++) {
    const uint32_t* from = first + row * width;
    uint32_t* to = target + row * kFrameWidth;
    for (int64_t column = 0; column < clip.columns; column++) to[column] = from[column];
  }
}
