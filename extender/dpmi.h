// The extender's own INT 31h: the DPMI functions the program uses, 0100h and 0101h (DOS
// memory blocks, each with its descriptors), 0300h (a real-mode interrupt on the caller's
// call structure), 0800h and 0801h (physical address mappings, which without paging are
// the physical addresses themselves). Refusals set the carry with the standard error code
// in AX, and are decided before anything changes.
#pragma once

#include "dos/dos.h"

void extender_dpmi(HostRegisters* regs, HostSegments* segs);
