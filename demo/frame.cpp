// Packing a work frame into RGB565 and copying the result to the frame buffer.
//
// Most pixels of a frame are the background's: black, 0x00000000, or in a flash white,
// 0xFFFFFFFF, which pack to 0x0000 and 0xFFFF. The frame is read in blocks of pixels: ORed
// together (ANDed, on white) a block's pixels tell with one operation a pixel whether all of
// them are the background's, and such blocks, one run after another, are filled whole by a
// loop that does nothing else. A block with any other pixel (where the bolt lies) is filled
// with the background too and its other pixels packed over it one by one; a block wholly of
// the other colour turns the background. Every pixel is read, and every one that is not the
// background's packed as it is, so any work frame packs exactly, whatever drew it.
#include "demo/frame.h"

#include <string.h>

// Pixels tested together, and blocks a turn of the loops that fill runs (the loops' own work
// spread over that many).
static const int32_t kBlockPixels = 16;
static const int32_t kRunStep = 8;

static_assert(kFramePixels % kBlockPixels == 0, "the frame is whole blocks");

// Whether blocks are tested two pixels a step, as 64-bit words: wherever the processor has
// 64-bit integers (the compiler then turns a block's test into vector code), but not on the
// i486 of the DOS build, whose 32-bit registers test one pixel an instruction either way.
#if defined(__i386__)
static const bool kPairsAtOnce = false;
#else
static const bool kPairsAtOnce = true;
#endif

static uint64_t pixel_pair(const uint32_t* pixels) {
  uint64_t pair;
  memcpy(&pair, pixels, 8);
  return pair;
}

// The background's work pixel: white or black.
static uint32_t background(bool white) { return white ? 0xFFFFFFFFu : 0x00000000u; }

// Whether the block from `pixels` is the background's throughout.
[[gnu::always_inline]] static inline bool is_background(const uint32_t* pixels, bool white) {
  if (kPairsAtOnce) {
    const uint64_t wanted = white ? ~uint64_t{0} : 0;
    uint64_t seen = wanted;
    for (int32_t k = 0; k < kBlockPixels; k += 2) {
      seen = white ? seen & pixel_pair(pixels + k) : seen | pixel_pair(pixels + k);
    }
    return seen == wanted;
  }
  uint32_t seen = pixels[0];
  for (int32_t k = 1; k < kBlockPixels; k++) seen = white ? seen & pixels[k] : seen | pixels[k];
  return seen == background(white);
}

static uint16_t packed_pixel(uint32_t pixel) {
  return static_cast<uint16_t>(((pixel >> 16) & 0xF800u) | ((pixel >> 13) & 0x07E0u) |
                               ((pixel >> 11) & 0x001Fu));
}

// Fills `count` screen pixels with the background's packed value.
[[gnu::always_inline]] static inline void fill(uint16_t* out, int32_t count, bool white) {
  memset(out, white ? 0xFF : 0x00, static_cast<size_t>(count) * 2);
}

// Packs a block that is not the background's throughout: filled with the background first,
// then each pixel that is not the background's (the bolt's few) packed over it.
[[gnu::always_inline]] static inline void pack_mixed_block(const uint32_t* in, uint16_t* out,
                                                           bool white) {
  fill(out, kBlockPixels, white);
  for (int32_t k = 0; k < kBlockPixels; k++) {
    if (in[k] != background(white)) out[k] = packed_pixel(in[k]);
  }
}

// Fills the screen pixels of the run of background blocks from `i` and returns the run's
// end: `i` itself when the block there is not the background's.
[[gnu::always_inline]] static inline int32_t fill_run(const uint32_t* in, uint16_t* out, int32_t i,
                                                      bool white) {
  while (i <= kFramePixels - kRunStep * kBlockPixels) {
    for (int32_t k = 0; k < kRunStep; k++, i += kBlockPixels) {
      if (!is_background(in + i, white)) return i;
      fill(out + i, kBlockPixels, white);
    }
  }
  while (i < kFramePixels && is_background(in + i, white)) {
    fill(out + i, kBlockPixels, white);
    i += kBlockPixels;
  }
  return i;
}

// Packs the blocks from `i` on one background: its runs filled whole, the blocks between
// them packed as mixed. Returns where a block wholly of the other colour begins (its first
// pixel tells whether to test it), or the frame's end. Inlined once for each background, so
// that no block's test chooses its colour.
[[gnu::always_inline]] static inline int32_t pack_on(const uint32_t* in, uint16_t* out, int32_t i,
                                                     bool white) {
  for (;;) {
    i = fill_run(in, out, i, white);
    if (i == kFramePixels) return i;
    if (in[i] == background(!white) && is_background(in + i, !white)) return i;
    pack_mixed_block(in + i, out + i, white);
    i += kBlockPixels;
  }
}

void pack_rgb565(const WorkFrame* work, ScreenFrame* screen) {
  const uint32_t* in = work->pixel;
  uint16_t* out = screen->pixel;
  int32_t i = 0;
  while (i < kFramePixels) {
    i = pack_on(in, out, i, false);
    if (i < kFramePixels) i = pack_on(in, out, i, true);
  }
}

void present_frame(const ScreenFrame* screen, void* frame_buffer) {
  // The C library's copy: the DOS build's moves the bytes as 32-bit words in increasing
  // address order with the processor's string move, one instruction for the whole frame, and
  // every other library's is at least as fast as a loop of word moves.
  memcpy(frame_buffer, screen->pixel, kScreenFrameBytes);
}
