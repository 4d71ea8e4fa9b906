// The DOS build's C library functions: string moves by the processor's string instructions
// (which DOSBox and a 486 alike run fastest), the square root by the FPU.
#include <math.h>
#include <stdint.h>
#include <string.h>

#undef memset
#undef memcpy
#undef memmove
#undef memcmp
#undef strlen

extern "C" {

void* memset(void* destination, int value, size_t count) {
  void* d = destination;
  size_t words = count / 4, bytes = count % 4;
  const uint32_t fill = static_cast<uint8_t>(value) * 0x01010101u;
  __asm__ volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(fill) : "memory");
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(fill) : "memory");
  return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
  void* d = destination;
  const void* s = source;
  size_t words = count / 4, bytes = count % 4;
  __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return destination;
}

// Backwards, from the last byte, when the destination overlaps the source's end.
void* memmove(void* destination, const void* source, size_t count) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(destination);
  const uintptr_t s = reinterpret_cast<uintptr_t>(source);
  if (d <= s || d >= s + count) return memcpy(destination, source, count);
  void* last_d = static_cast<uint8_t*>(destination) + count - 1;
  const void* last_s = static_cast<const uint8_t*>(source) + count - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld"
                   : "+D"(last_d), "+S"(last_s), "+c"(count)
                   :
                   : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] != q[i]) return p[i] - q[i];
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

double sqrt(double x) {
  __asm__("fsqrt" : "+t"(x));
  return x;
}

}  // extern "C"
