// The CRC-32 of a buffer. On x86-64 its bulk is folded by carry-less multiplication: 128
// bytes a step in 512-bit lanes where the processor has them (AVX-512 and VPCLMULQDQ),
// which reads a frame about three times as fast as libdeflate and eight times as fast as
// zlib, else 64 bytes a step in 128-bit lanes (PCLMULQDQ), as fast as libdeflate; the rest
// of it, short buffers and processors with neither go to a table, so that the programs
// load no library for it. Elsewhere every buffer goes to the library
// (record/crc32_library.h).
#include "record/crc32.h"

#include "process/processor.h"
#include "record/crc32_library.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LIGHTNING_CRC32_FOLDING 1
#endif

namespace record {

namespace {

// What is not folded: a table's few hundred bytes' time where the processor folds (and on
// an x86-64 processor of before 2010, which cannot), else the fastest library the build has.
uint32_t unfolded_crc32(uint32_t crc, const void* data, size_t size) {
#if LIGHTNING_CRC32_FOLDING
  return table_crc32(crc, data, size);
#else
  if (kLibdeflateCrc32 != nullptr) return kLibdeflateCrc32(crc, data, size);
  if (kZlibCrc32 != nullptr) return kZlibCrc32(crc, data, size);
  return table_crc32(crc, data, size);
#endif
}

#if LIGHTNING_CRC32_FOLDING

// Folding, in the bit order of this CRC (bit 0 of byte 0 is the highest power): a 128-bit
// lane of the message stands for the same remainder as its two 64-bit halves, each
// carry-less multiplied by x^n mod P for the distance it moves, added to the lane that far
// on. The multipliers are x^(d+32) and x^(d-32) mod P for a distance of d bits, bit-reflected
// and shifted left once for the reflected product's position.
constexpr uint32_t x_power_mod_p(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x04C11DB7u : 0);
  return r;
}
constexpr uint64_t multiplier(unsigned n) {
  const uint32_t r = x_power_mod_p(n);
  uint32_t reflected = 0;
  for (int i = 0; i < 32; ++i) reflected |= ((r >> i) & 1u) << (31 - i);
  return uint64_t{reflected} << 1;
}
struct Multipliers {
  uint64_t low, high;  // for the lane's first eight bytes and its last eight
};
constexpr Multipliers fold_by(unsigned bits) {
  return {multiplier(bits + 32), multiplier(bits - 32)};
}

constexpr size_t kStep = 128;  // two 512-bit accumulators
constexpr Multipliers kAcrossStep = fold_by(kStep * 8), kAcross512 = fold_by(512),
                      kAcross128 = fold_by(128);

[[gnu::target("avx512f,vpclmulqdq,pclmul")]] __m512i in_every_lane(Multipliers m) {
  const auto low = static_cast<long long>(m.low), high = static_cast<long long>(m.high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

[[gnu::target("avx512f,vpclmulqdq,pclmul")]] __m512i fold512(__m512i x, __m512i by, __m512i onto) {
  // The three-way exclusive or, 0x96, of both products and the lane they land on.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, by, 0x00),
                                   _mm512_clmulepi64_epi128(x, by, 0x11), onto, 0x96);
}

[[gnu::target("pclmul")]] __m128i in_a_lane(Multipliers m) {
  return _mm_set_epi64x(static_cast<long long>(m.high), static_cast<long long>(m.low));
}

[[gnu::target("pclmul")]] __m128i fold128(__m128i x, __m128i by, __m128i onto) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, by, 0x00), _mm_clmulepi64_si128(x, by, 0x11)), onto);
}

// Four 128-bit lanes that stand for everything folded so far, in the message's order,
// folded into the last; then the rest of the message, fewer bytes than a step.
[[gnu::target("pclmul")]] uint32_t four_lanes_and_rest(const __m128i lanes[4], const uint8_t* p,
                                                       size_t size) {
  const __m128i across128 = in_a_lane(kAcross128);
  __m128i lane = lanes[0];
  for (int i = 1; i < 4; ++i) lane = fold128(lane, across128, lanes[i]);
  // Sixteen bytes are left with the whole remainder: their CRC from a register of 0 (the
  // table's ~0xFFFFFFFF) is the one of everything folded so far. The table takes them and
  // what is left of the last step, less than a microsecond: a frame's checksum then never
  // calls a library, whose first call looks the processor over again, which costs a start
  // more than these bytes.
  alignas(16) uint8_t remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), lane);
  return table_crc32(table_crc32(0xFFFFFFFFu, remainder, sizeof remainder), p, size);
}

[[gnu::target("avx512f,vpclmulqdq,pclmul")]] uint32_t folded_crc32(uint32_t crc, const uint8_t* p,
                                                                   size_t size) {
  const __m512i across_step = in_every_lane(kAcrossStep);
  // The register's starting value is added to the message's first 32 bits.
  __m512i first = _mm512_xor_si512(
      _mm512_loadu_si512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i second = _mm512_loadu_si512(p + 64);
  p += kStep, size -= kStep;
  for (; size >= kStep; p += kStep, size -= kStep) {
    first = fold512(first, across_step, _mm512_loadu_si512(p));
    second = fold512(second, across_step, _mm512_loadu_si512(p + 64));
  }
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, fold512(first, in_every_lane(kAcross512), second));
  return four_lanes_and_rest(lanes, p, size);
}

// The same in 128-bit lanes: four of them, 64 bytes a step.
constexpr size_t kNarrowStep = 64;

[[gnu::target("pclmul")]] uint32_t narrow_folded_crc32(uint32_t crc, const uint8_t* p,
                                                       size_t size) {
  const __m128i across_step = in_a_lane(kAcross512);
  __m128i lanes[4];
  for (int i = 0; i < 4; ++i) lanes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
  lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(~crc)));
  p += kNarrowStep, size -= kNarrowStep;
  for (; size >= kNarrowStep; p += kNarrowStep, size -= kNarrowStep) {
    for (int i = 0; i < 4; ++i) {
      lanes[i] =
          fold128(lanes[i], across_step, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i));
    }
  }
  return four_lanes_and_rest(lanes, p, size);
}

const process::ProcessorFeatures kFeatures = process::processor_features();
const bool kCanFold = kFeatures.avx512_clmul, kCanFoldNarrow = kFeatures.clmul;

#endif

}  // namespace

uint32_t crc32(uint32_t crc, const void* data, size_t size) {
#if LIGHTNING_CRC32_FOLDING
  if (size >= 2 * kStep && kCanFold) {
    return folded_crc32(crc, static_cast<const uint8_t*>(data), size);
  }
#endif
  return narrow_folding_crc32(crc, data, size);
}

bool crc32_folds() {
#if LIGHTNING_CRC32_FOLDING
  return kCanFold;
#else
  return false;
#endif
}

bool crc32_folds_narrow() {
#if LIGHTNING_CRC32_FOLDING
  return kCanFoldNarrow;
#else
  return false;
#endif
}

uint32_t narrow_folding_crc32(uint32_t crc, const void* data, size_t size) {
#if LIGHTNING_CRC32_FOLDING
  if (size >= kNarrowStep && kCanFoldNarrow) {
    return narrow_folded_crc32(crc, static_cast<const uint8_t*>(data), size);
  }
#endif
  return unfolded_crc32(crc, data, size);
}

}  // namespace record
