// Packing a work frame into RGB565 and copying the result to the frame buffer.
//
// Most pixels of a frame are black or, in a flash, white, and a pixel packs to 0x0000 exactly
// when none of the bits that packing keeps is set, to 0xFFFF exactly when all of them are. A
// block of pixels ORed (or ANDed) together therefore tells with one operation a pixel whether
// the whole block packs to black (or white); such blocks, one run after another, are filled
// whole, and only the blocks between runs, where the bolt lies, are packed pair by pair. Every
// pixel is read, so any work frame packs exactly, whatever drew it.
#include "demo/frame.h"

#include <string.h>

// The bits of a work pixel that packing keeps: the top five of red, six of green, five of blue.
static const uint32_t kKeptBits = 0xF8FCF800u;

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

// The kept bits of both pixels of a pair read as one 64-bit word.
static const uint64_t kKeptPairBits = uint64_t{kKeptBits} << 32 | kKeptBits;

static uint64_t pixel_pair(const uint32_t* pixels) {
  uint64_t pair;
  memcpy(&pair, pixels, 8);
  return pair;
}

// Whether no pixel of the `count` (an even number) from `pixels` has a kept bit: they pack to
// 0x0000, black.
static bool packs_to_black(const uint32_t* pixels, int32_t count) {
  if (kPairsAtOnce) {
    uint64_t any = 0;
    for (int32_t k = 0; k < count; k += 2) any |= pixel_pair(pixels + k);
    return (any & kKeptPairBits) == 0;
  }
  uint32_t any = 0;
  for (int32_t k = 0; k < count; k++) any |= pixels[k];
  return (any & kKeptBits) == 0;
}

// Whether every pixel of the `count` (an even number) from `pixels` has all the kept bits:
// they pack to 0xFFFF, white.
static bool packs_to_white(const uint32_t* pixels, int32_t count) {
  if (kPairsAtOnce) {
    uint64_t all = ~uint64_t{0};
    for (int32_t k = 0; k < count; k += 2) all &= pixel_pair(pixels + k);
    return (all & kKeptPairBits) == kKeptPairBits;
  }
  uint32_t all = ~0u;
  for (int32_t k = 0; k < count; k++) all &= pixels[k];
  return (all & kKeptBits) == kKeptBits;
}

static uint16_t packed_pixel(uint32_t pixel) {
  return static_cast<uint16_t>(((pixel >> 16) & 0xF800u) | ((pixel >> 13) & 0x07E0u) |
                               ((pixel >> 11) & 0x001Fu));
}

// Packs a block that is neither all black nor all white, two pixels at a time: most pairs
// still pack to one colour.
static void pack_mixed_block(const uint32_t* in, uint16_t* out) {
  for (int32_t i = 0; i < kBlockPixels; i += 2) {
    const uint32_t a = in[i], b = in[i + 1];
    if (((a | b) & kKeptBits) == 0) {
      memset(out + i, 0x00, 4);
    } else if ((a & b & kKeptBits) == kKeptBits) {
      memset(out + i, 0xFF, 4);
    } else {
      out[i] = packed_pixel(a);
      out[i + 1] = packed_pixel(b);
    }
  }
}

// Fills the screen pixels of the run of blocks from `i` that pack to white (or black), and
// returns the run's end: `i` itself when the block there does not. The loop is written out
// for each colour: choosing the test at every block costs the i486 a hundredth of a frame.
static int32_t fill_run(const uint32_t* in, uint16_t* out, int32_t i, bool white) {
  if (white) {
    while (i <= kFramePixels - kRunStep * kBlockPixels) {
      for (int32_t k = 0; k < kRunStep; k++, i += kBlockPixels) {
        if (!packs_to_white(in + i, kBlockPixels)) return i;
        memset(out + i, 0xFF, kBlockPixels * 2);
      }
    }
    while (i < kFramePixels && packs_to_white(in + i, kBlockPixels)) {
      memset(out + i, 0xFF, kBlockPixels * 2);
      i += kBlockPixels;
    }
  } else {
    while (i <= kFramePixels - kRunStep * kBlockPixels) {
      for (int32_t k = 0; k < kRunStep; k++, i += kBlockPixels) {
        if (!packs_to_black(in + i, kBlockPixels)) return i;
        memset(out + i, 0x00, kBlockPixels * 2);
      }
    }
    while (i < kFramePixels && packs_to_black(in + i, kBlockPixels)) {
      memset(out + i, 0x00, kBlockPixels * 2);
      i += kBlockPixels;
    }
  }
  return i;
}

void pack_rgb565(const WorkFrame* work, ScreenFrame* screen) {
  const uint32_t* in = work->pixel;
  uint16_t* out = screen->pixel;
  bool white = false;  // the colour of the last run: a flash frame's runs are white
  int32_t i = 0;
  while (i < kFramePixels) {
    int32_t end = fill_run(in, out, i, white);
    // No run of that colour here: one of the other, when the block's first pixel says so.
    if (end == i && (in[i] & kKeptBits) == (white ? 0 : kKeptBits)) {
      end = fill_run(in, out, i, !white);
      if (end > i) white = !white;
    }
    i = end;
    if (i == kFramePixels) break;
    pack_mixed_block(in + i, out + i);
    i += kBlockPixels;
  }
}

void present_frame(const ScreenFrame* screen, void* frame_buffer) {
  // The C library's copy: the DOS build's moves the bytes as 32-bit words in increasing
  // address order with the processor's string move, one instruction for the whole frame, and
  // every other library's is at least as fast as a loop of word moves.
  memcpy(frame_buffer, screen->pixel, kScreenFrameBytes);
}
