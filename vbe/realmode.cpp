/* The real-mode service bridge: each operation is one interrupt 31h request with its
   registers as DPMI defines them. A refusal (carry set) leaves an empty answer. */
#include "vbe/realmode.h"

#include <string.h>

#include "dos/dos.h"

RealModeCallBlock rm_call;
static HostRegisters rm_host_regs;
static HostSegments rm_host_segs;

/* Sets the low 16 bits of a register and keeps its upper half, as writing AX keeps EAX's. */
static void rm_set_word(uint32_t* reg, uint16_t value) { *reg = (*reg & 0xFFFF0000u) | value; }

static uint16_t rm_word(uint32_t reg) { return (uint16_t)reg; }

/* One request to the host; answers 1 when it succeeded (carry clear). */
static int rm_request(void) {
  dos_int386x(0x31, &rm_host_regs, &rm_host_segs);
  return rm_host_regs.carry == 0;
}

void rm_clear_regs(void) {
  memset(&rm_call, 0, sizeof rm_call);
  memset(&rm_host_segs, 0, sizeof rm_host_segs);
  memset(&rm_host_regs, 0, sizeof rm_host_regs);
}

void rm_simulate_interrupt(uint8_t vector) {
  memset(&rm_host_regs, 0, sizeof rm_host_regs);
  rm_set_word(&rm_host_regs.eax, 0x0300);
  rm_set_word(&rm_host_regs.ebx, vector); /* BH = 0: no controller or A20 reset */
  rm_set_word(&rm_host_regs.ecx, 0);      /* no words of stack to copy */
  rm_host_segs.es = dos_data_selector();
  rm_host_regs.edi = dos_linear(&rm_call);
  rm_request();
}

void rm_alloc_block(uint16_t paragraphs, LowBlock* block) {
  rm_clear_regs();
  rm_set_word(&rm_host_regs.eax, 0x0100);
  rm_set_word(&rm_host_regs.ebx, paragraphs);
  if (rm_request()) {
    block->segment = rm_word(rm_host_regs.eax);
    block->selector = rm_word(rm_host_regs.edx);
  } else {
    block->segment = 0;
    block->selector = 0;
  }
}

void rm_free_block(LowBlock block) {
  memset(&rm_host_segs, 0, sizeof rm_host_segs);
  rm_set_word(&rm_host_regs.eax, 0x0101);
  rm_set_word(&rm_host_regs.edx, block.selector);
  rm_request();
}

uint32_t rm_map_physical(uint32_t physical, uint32_t size) {
  rm_clear_regs();
  rm_set_word(&rm_host_regs.eax, 0x0800);
  rm_set_word(&rm_host_regs.ebx, (uint16_t)(physical >> 16));
  rm_set_word(&rm_host_regs.ecx, (uint16_t)physical);
  rm_set_word(&rm_host_regs.esi, (uint16_t)(size >> 16));
  rm_set_word(&rm_host_regs.edi, (uint16_t)size);
  if (!rm_request()) return 0;
  return (uint32_t)rm_word(rm_host_regs.ebx) << 16 | rm_word(rm_host_regs.ecx);
}

void rm_unmap_physical(uint32_t linear) {
  rm_clear_regs();
  rm_set_word(&rm_host_regs.eax, 0x0801);
  rm_set_word(&rm_host_regs.ebx, (uint16_t)(linear >> 16));
  rm_set_word(&rm_host_regs.ecx, (uint16_t)linear);
  rm_request();
}
