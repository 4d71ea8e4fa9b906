/* The string functions of the DOS build's C library: the ones the program and the
   compiler call, over the extender's own implementations (libc.cpp). */
#ifndef EXTENDER_STRING_H
#define EXTENDER_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memset(void* destination, int value, size_t count);
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* text);

#ifdef __cplusplus
}
#endif

/* A freestanding build calls the library for every memcpy; as the compiler's builtins, a
   copy of two bytes is a move and a large one still the call. */
#define memset(destination, value, count) __builtin_memset(destination, value, count)
#define memcpy(destination, source, count) __builtin_memcpy(destination, source, count)
#define memmove(destination, source, count) __builtin_memmove(destination, source, count)
#define memcmp(a, b, count) __builtin_memcmp(a, b, count)
#define strlen(text) __builtin_strlen(text)

#endif
