// What the processor offers the wide loops (the card's conversions, the checksums' CRC-32),
// as the C library found it when the program started: asking the processor again with
// CPUID of our own, as the compiler's feature checks do, costs a tenth of a millisecond in
// a virtual machine, which traps every CPUID.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && __has_include(<sys/platform/x86.h>)
// The C library's header is written for C and GNU C++, where _Bool is a type; clang's C++
// has no _Bool, so it stands for bool while the header is read.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#define LIGHTNING_BOOL_FOR_HEADER 1
#endif
#include <sys/platform/x86.h>
#if LIGHTNING_BOOL_FOR_HEADER
#undef _Bool
#undef LIGHTNING_BOOL_FOR_HEADER
#endif
#define LIGHTNING_X86_FEATURES 1
#endif

namespace process {

struct ProcessorFeatures {
  bool avx2 = false;
  bool avx512bw = false;      // with AVX-512 F
  bool avx512_clmul = false;  // AVX-512 F with VPCLMULQDQ and PCLMULQDQ
  bool clmul = false;         // PCLMULQDQ
};

inline ProcessorFeatures processor_features() {
  ProcessorFeatures f;
#if LIGHTNING_X86_FEATURES
  f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
  f.avx512bw = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
  f.avx512_clmul = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(VPCLMULQDQ) &&
                   CPU_FEATURE_ACTIVE(PCLMULQDQ);
  f.clmul = CPU_FEATURE_ACTIVE(PCLMULQDQ);
#endif
  return f;
}

}  // namespace process
