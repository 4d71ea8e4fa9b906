/* The display module's road to the DPMI host: real-mode interrupts run on its behalf,
   blocks of conventional memory for the BIOS's buffers, and views of physical memory. */
#ifndef VBE_REALMODE_H
#define VBE_REALMODE_H

#include <stdint.h>

/* The real-mode call structure of DPMI function 0300h (Simulate Real Mode Interrupt). */
#pragma pack(push, 1)
struct RealModeCallBlock {
  uint32_t EDI, ESI, EBP, reserved, EBX, EDX, ECX, EAX;
  uint16_t flags, ES, DS, FS, GS, IP, CS, SP, SS;
};
#pragma pack(pop)
static_assert(sizeof(RealModeCallBlock) == 50, "the DPMI call structure is 50 bytes");

/* A block of conventional memory: its bytes lie at segment * 16. Empty (0, 0) when the
   host refused it. */
struct LowBlock {
  uint16_t segment;
  uint16_t selector;
};

/* The call structure the layers above fill between rm_clear_regs and rm_simulate_interrupt,
   and read the interrupt's results from. */
extern RealModeCallBlock rm_call;

void rm_clear_regs(void);
void rm_simulate_interrupt(uint8_t vector);
void rm_alloc_block(uint16_t paragraphs, LowBlock* block);
void rm_free_block(LowBlock block);
uint32_t rm_map_physical(uint32_t physical, uint32_t size); /* 0 when refused */
void rm_unmap_physical(uint32_t linear);

#endif
