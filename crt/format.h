/* The C runtime's formatter, written once for both environments: printf's conversions,
   flags, widths, precisions and length modifiers, byte for byte as glibc prints them,
   with two exceptions of the DOS runtime's own ("%p" is eight lowercase hex digits of the
   flat address, a null "%s" prints nothing) and "%n" writing nothing. Floating point is
   expanded exactly (round-half-even) in 32-bit arithmetic only, so the DOS build needs no
   64-bit division helper. Freestanding: it calls nothing but its sink. */
#ifndef CRT_FORMAT_H
#define CRT_FORMAT_H

#include <stdarg.h>
#include <stdint.h>

/* Where formatted text goes: `put` receives it in pieces, in order. */
struct CrtSink {
  void (*put)(CrtSink* sink, const char* bytes, uint32_t count);
};

/* Formats `format` with `args` into `sink`; answers the number of bytes produced. What is
   no conversion ("%y", a format ending in the middle of one) is written as it stands. */
uint32_t crt_vformat(CrtSink* sink, const char* format, va_list args);

/* The same into `buffer` of `size` bytes, always terminated when size > 0; answers the
   length the whole text has, as snprintf does. */
uint32_t crt_format_into(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t crt_vformat_into(char* buffer, uint32_t size, const char* format, va_list args);

#endif
