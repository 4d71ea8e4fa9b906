/* What a 32-bit protected-mode DOS program gets from its extender and C runtime, and
   nothing more: software interrupts with a register image, the flat address space, and the
   runtime's streams, keyboard, wait and heap. The program includes no other header of its
   environment. */
#ifndef DOS_DOS_H
#define DOS_DOS_H

#include <stdint.h>

/* The register image of one software interrupt: input and output alike. `carry` comes
   back all ones when the interrupt returned with the carry flag set, zero otherwise. */
struct HostRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi, carry;
};

/* The segment image; an interrupt loads only ES and DS from it and writes them back. */
struct HostSegments {
  uint16_t es, cs, ss, ds, fs, gs;
};

/* Raises software interrupt `vector`: 31h reaches the DPMI host; 10h the video BIOS. */
void dos_int386x(uint8_t vector, HostRegisters* regs, HostSegments* segs);

/* The program's own flat data selector (base 0, limit 4 GiB). */
uint16_t dos_data_selector(void);

/* Linear address and pointer are the same number in the flat model; linear 0 is null. */
void* dos_flat(uint32_t linear);
uint32_t dos_linear(const void* pointer);

void* dos_malloc(uint32_t size); /* null when refused */
void dos_free(void* block);

struct DosFile;
DosFile* dos_stdout(void);
DosFile* dos_stderr(void);
DosFile* dos_fopen(const char* name, const char* mode); /* null on failure */
const char* dos_last_error(void); /* why the last dos_fopen or dos_malloc failed, naming the
                                     file or the size: "log.txt: Permission denied" */
int dos_fprintf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2))); /* to stdout */
int dos_fflush(DosFile* file);
int dos_fclose(DosFile* file);

int dos_kbhit(void); /* non-zero while a key waits; the key stays */
int dos_getch(void); /* waits; 0-255; an extended key is 0, then its scan code */
void dos_delay(uint32_t ms);

#endif
