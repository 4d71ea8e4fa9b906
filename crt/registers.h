/* dos_int386x's register copy, the same in both environments: the general registers of
   dos/dos.h's image into a register set of the environment's own (the emulated CPU's, the
   DPMI call structure) and back, the carry flag as the image's all-ones or zero. */
#ifndef CRT_REGISTERS_H
#define CRT_REGISTERS_H

#include "dos/dos.h"

template <class Registers>
void crt_registers_in(Registers& to, const HostRegisters& from) {
  to.eax = from.eax, to.ebx = from.ebx, to.ecx = from.ecx;
  to.edx = from.edx, to.esi = from.esi, to.edi = from.edi;
}

template <class Registers>
void crt_registers_out(HostRegisters& to, const Registers& from, bool carry) {
  to.eax = from.eax, to.ebx = from.ebx, to.ecx = from.ecx;
  to.edx = from.edx, to.esi = from.esi, to.edi = from.edi;
  to.carry = carry ? 0xFFFFFFFFu : 0;
}

#endif
