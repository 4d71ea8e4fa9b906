// The conversions to XRGB8888: one loop per format, the processor's widest chosen once.
#include "pixels/xrgb8888.h"

#include <algorithm>
#include <cstring>

#include "process/processor.h"
#if LIGHTNING_X86_FEATURES
#include <immintrin.h>
#endif

namespace pixels {

namespace {

constexpr uint32_t widen6(uint32_t v) { return (v << 2) | (v >> 4); }
constexpr uint32_t xrgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// One loop per format, over locals only: a store through `out` could otherwise alias the
// scan-out's fields, and the compiler would reload them and test the format for every pixel.
// Each loop is vectorised, and built for AVX2 and AVX-512 too, the processor's own chosen
// once as the program starts; 15 and 16 bits a pixel have loops of their own for AVX-512.

// Each channel is widened in 16-bit lanes, twice as many a vector as 32-bit ones: green
// and blue make the pixel's low half, red its high half.
[[gnu::always_inline]] inline void rgb565_loop(const uint16_t* __restrict from,
                                               uint32_t* __restrict to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = from[i];
    const auto red = static_cast<uint16_t>(((v >> 8) & 0xF8) | (v >> 13));
    const auto green = static_cast<uint16_t>(((v << 5) & 0xFC00) | ((v >> 1) & 0x0300));
    const auto blue = static_cast<uint16_t>(((v << 3) & 0xF8) | ((v >> 2) & 0x07));
    to[i] = (uint32_t{red} << 16) | static_cast<uint16_t>(green | blue);
  }
}

[[gnu::always_inline]] inline void rgb555_loop(const uint16_t* __restrict from,
                                               uint32_t* __restrict to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = from[i];
    const auto red = static_cast<uint16_t>(((v >> 7) & 0xF8) | ((v >> 12) & 0x07));
    const auto green = static_cast<uint16_t>(((v << 6) & 0xF800) | ((v << 1) & 0x0700));
    const auto blue = static_cast<uint16_t>(((v << 3) & 0xF8) | ((v >> 2) & 0x07));
    to[i] = (uint32_t{red} << 16) | static_cast<uint16_t>(green | blue);
  }
}

[[gnu::always_inline]] inline void indexed_loop(const uint8_t* __restrict from,
                                                const uint32_t* __restrict lookup,
                                                uint32_t* __restrict to, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = lookup[from[i]];
}

// Each pixel's three bytes read as the low three of four, the last pixel's alone so that
// nothing past the scan-out is read.
[[gnu::always_inline]] inline void bgr_loop(const uint8_t* __restrict from, uint32_t* __restrict to,
                                            size_t count) {
  if (count == 0) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    uint32_t v;
    std::memcpy(&v, from + i * 3, 4);
    to[i] = v & 0x00FFFFFFu;
  }
  const uint8_t* last = from + (count - 1) * 3;
  to[count - 1] = xrgb(last[2], last[1], last[0]);
}

[[gnu::always_inline]] inline void bgrx_loop(const uint8_t* __restrict from,
                                             uint32_t* __restrict to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, from + i * 4, 4);
    to[i] = v & 0x00FFFFFFu;
  }
}

// The loops of one instruction set.
struct Converters {
  void (*rgb565)(const uint16_t*, uint32_t*, size_t);
  void (*rgb555)(const uint16_t*, uint32_t*, size_t);
  void (*indexed)(const uint8_t*, const uint32_t*, uint32_t*, size_t);
  void (*bgr)(const uint8_t*, uint32_t*, size_t);
  void (*bgrx)(const uint8_t*, uint32_t*, size_t);
};

// The loops built for the target `TARGET`, named with `SUFFIX`.
#define LIGHTNING_CONVERTERS(TARGET, SUFFIX)                                                      \
  TARGET [[maybe_unused]] void rgb565_##SUFFIX(const uint16_t* f, uint32_t* t, size_t n) {        \
    rgb565_loop(f, t, n);                                                                         \
  }                                                                                               \
  TARGET [[maybe_unused]] void rgb555_##SUFFIX(const uint16_t* f, uint32_t* t, size_t n) {        \
    rgb555_loop(f, t, n);                                                                         \
  }                                                                                               \
  TARGET [[maybe_unused]] void indexed_##SUFFIX(const uint8_t* f, const uint32_t* l, uint32_t* t, \
                                                size_t n) {                                       \
    indexed_loop(f, l, t, n);                                                                     \
  }                                                                                               \
  TARGET [[maybe_unused]] void bgr_##SUFFIX(const uint8_t* f, uint32_t* t, size_t n) {            \
    bgr_loop(f, t, n);                                                                            \
  }                                                                                               \
  TARGET [[maybe_unused]] void bgrx_##SUFFIX(const uint8_t* f, uint32_t* t, size_t n) {           \
    bgrx_loop(f, t, n);                                                                           \
  }

LIGHTNING_CONVERTERS(, baseline)
constexpr Converters kBaseline = {rgb565_baseline, rgb555_baseline, indexed_baseline, bgr_baseline,
                                  bgrx_baseline};

#if LIGHTNING_X86_FEATURES
LIGHTNING_CONVERTERS([[gnu::target("avx2")]], avx2)
constexpr Converters kAvx2 = {rgb565_avx2, rgb555_avx2, indexed_avx2, bgr_avx2, bgrx_avx2};

#define LIGHTNING_AVX512 gnu::target("avx512f,avx512bw,avx512vl,avx2")
LIGHTNING_CONVERTERS([[LIGHTNING_AVX512]], avx512_loops)

// `w` in every 16-bit lane.
[[LIGHTNING_AVX512]] inline __m512i words(uint16_t w) {
  return _mm512_set1_epi16(static_cast<short>(w));
}
// ((v >> n) or (v << -n)) & mask, in 16-bit lanes.
template <int n>
[[LIGHTNING_AVX512]] inline __m512i bits_at(__m512i v, uint16_t mask) {
  const __m512i moved = n >= 0 ? _mm512_srli_epi16(v, n) : _mm512_slli_epi16(v, -n);
  return _mm512_and_si512(moved, words(mask));
}

// With AVX-512 the 16-bit lanes are interleaved, not widened: red's lanes and those of green
// and blue, unpacked word by word, are the pixels. Unpacking works within each 128-bit
// lane, so the pixels' 64-bit groups are first put in the order it takes them. The pixels
// after the last whole 32 go to the plain loop.
template <bool rgb565>
[[LIGHTNING_AVX512]] void rgb16_avx512(const uint16_t* from, uint32_t* to, size_t count) {
  const __m512i order = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i v = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_loadu_si512(from + i));
    const __m512i blue = _mm512_or_si512(bits_at<-3>(v, 0xF8), bits_at<2>(v, 0x07));
    __m512i red, green;
    if constexpr (rgb565) {
      red = _mm512_or_si512(bits_at<8>(v, 0xF8), bits_at<13>(v, 0x07));
      green = _mm512_or_si512(bits_at<-5>(v, 0xFC00), bits_at<1>(v, 0x0300));
    } else {
      red = _mm512_or_si512(bits_at<7>(v, 0xF8), bits_at<12>(v, 0x07));
      green = _mm512_or_si512(bits_at<-6>(v, 0xF800), bits_at<-1>(v, 0x0700));
    }
    const __m512i green_blue = _mm512_or_si512(green, blue);
    _mm512_storeu_si512(to + i, _mm512_unpacklo_epi16(green_blue, red));
    _mm512_storeu_si512(to + i + 16, _mm512_unpackhi_epi16(green_blue, red));
  }
  if constexpr (rgb565) {
    rgb565_loop(from + i, to + i, count - i);
  } else {
    rgb555_loop(from + i, to + i, count - i);
  }
}
constexpr Converters kAvx512 = {rgb16_avx512<true>, rgb16_avx512<false>, indexed_avx512_loops,
                                bgr_avx512_loops, bgrx_avx512_loops};
#endif

Converters choose_converters() {
#if LIGHTNING_X86_FEATURES
  const process::ProcessorFeatures features = process::processor_features();
  if (features.avx512bw) return kAvx512;
  if (features.avx2) return kAvx2;
#endif
  return kBaseline;
}

const Converters kConverters = choose_converters();

}  // namespace

void xrgb_palette(const Scanout& s, std::array<uint32_t, 256>& lookup) {
  const bool eight_bits = s.dac_bits == 8;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* rgb = &s.palette[i * 3];
    lookup[i] = eight_bits
                    ? xrgb(rgb[0], rgb[1], rgb[2])
                    : xrgb(widen6(rgb[0] & 0x3F), widen6(rgb[1] & 0x3F), widen6(rgb[2] & 0x3F));
  }
}

void to_xrgb8888(const Scanout& s, size_t first, size_t count, uint32_t* out) {
  const int bits = s.bits_per_pixel;
  const size_t bytes = static_cast<size_t>(bits + 7) / 8;
  const std::span<const uint8_t> image = s.bytes();
  const size_t stored = bytes == 0 ? 0 : image.size() / bytes;
  const size_t have = first >= stored ? 0 : std::min(count, stored - first);
  const uint8_t* p = image.data() + first * bytes;
  const Converters& convert = kConverters;
  switch (bits) {
    case 8: {
      std::array<uint32_t, 256> lookup;
      xrgb_palette(s, lookup);
      convert.indexed(p, lookup.data(), out, have);
      break;
    }
    case 15:
    case 16: {
      // The scan-out's bytes are 16-bit pixels in the processor's order, and both a
      // vector's storage and display memory are aligned for them.
      const auto* v = reinterpret_cast<const uint16_t*>(p);
      (bits == 16 ? convert.rgb565 : convert.rgb555)(v, out, have);
      break;
    }
    case 24:  // blue, green, red bytes
      convert.bgr(p, out, have);
      break;
    case 32:
      convert.bgrx(p, out, have);
      break;
    default:
      break;
  }
  std::fill(out + have, out + count, 0u);
}

void to_xrgb8888(const Scanout& s, std::vector<uint32_t>& out) {
  if (s.console) {
    out.clear();
    return;
  }
  const size_t count = static_cast<size_t>(s.width) * s.height;
  out.resize(count);
  to_xrgb8888(s, 0, count, out.data());
}

}  // namespace pixels
