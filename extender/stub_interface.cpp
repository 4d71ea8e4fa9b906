// The numbers the stub takes from the C++ headers, computed by the DOS compiler itself:
// compiled to assembly (-S), each becomes a line ".ascii "=> NAME equ VALUE"", which
// stub_interface.cmake gathers into the stub's interface.inc. A field is named in the stub
// as here, its structure's name, a dot and the member ("boot.heap_start"), so the stub
// reads what the header says or does not build.
#include <stddef.h>

#include "dpmi/dpmi.h"
#include "extender/boot.h"
#include "process/exit_status.h"

#define EQU(name, value) __asm__ volatile(".ascii \"=> " #name " equ %c0\"" : : "i"(value))
#define FIELD(structure, type, member) EQU(structure.member, offsetof(type, member))

void stub_interface(void) {
  FIELD(boot, ExtenderBoot, real_mode_call.offset);
  FIELD(boot, ExtenderBoot, real_mode_call.selector);
  FIELD(boot, ExtenderBoot, leave.offset);
  FIELD(boot, ExtenderBoot, leave.selector);
  FIELD(boot, ExtenderBoot, stub_segment);
  FIELD(boot, ExtenderBoot, wait_offset);
  FIELD(boot, ExtenderBoot, load_address);
  FIELD(boot, ExtenderBoot, heap_start);
  FIELD(boot, ExtenderBoot, heap_end);
  FIELD(boot, ExtenderBoot, transfer_segment);
  FIELD(boot, ExtenderBoot, transfer_size);
  FIELD(boot, ExtenderBoot, gdt);
  FIELD(boot, ExtenderBoot, psp_segment);
  FIELD(boot, ExtenderBoot, dos_blocks);
  EQU(boot_size, sizeof(ExtenderBoot));
  EQU(BOOT_DOS_BLOCKS, kBootDosBlocks);

  FIELD(call_structure, dpmi::RealModeCall, edi);
  FIELD(call_structure, dpmi::RealModeCall, esi);
  FIELD(call_structure, dpmi::RealModeCall, ebp);
  FIELD(call_structure, dpmi::RealModeCall, ebx);
  FIELD(call_structure, dpmi::RealModeCall, edx);
  FIELD(call_structure, dpmi::RealModeCall, ecx);
  FIELD(call_structure, dpmi::RealModeCall, eax);
  FIELD(call_structure, dpmi::RealModeCall, flags);
  FIELD(call_structure, dpmi::RealModeCall, es);
  FIELD(call_structure, dpmi::RealModeCall, ds);
  FIELD(call_structure, dpmi::RealModeCall, fs);
  FIELD(call_structure, dpmi::RealModeCall, gs);
  FIELD(call_structure, dpmi::RealModeCall, ip);
  FIELD(call_structure, dpmi::RealModeCall, cs);
  FIELD(call_structure, dpmi::RealModeCall, sp);
  FIELD(call_structure, dpmi::RealModeCall, ss);
  EQU(call_structure_size, sizeof(dpmi::RealModeCall));

  FIELD(payload_header, ExtenderPayloadHeader, bytes);
  FIELD(payload_header, ExtenderPayloadHeader, memory);
  FIELD(payload_header, ExtenderPayloadHeader, entry);
  FIELD(payload_header, ExtenderPayloadHeader, relocations);
  EQU(payload_header_size, sizeof(ExtenderPayloadHeader));

  EQU(SEL_FLAT_CODE, kFlatCodeSelector);
  EQU(SEL_FLAT_DATA, kFlatDataSelector);
  EQU(SEL_STUB_CODE32, kStubCode32Selector);
  EQU(SEL_STUB_CODE16, kStubCode16Selector);
  EQU(SEL_STUB_DATA, kStubDataSelector);
  EQU(SEL_FIRST_BLOCK, kFirstBlockSelector);
  EQU(BLOCK_DESCRIPTORS, kBlockDescriptors);

  EQU(CALL_PROCEDURE, kCallProcedure);
  EQU(STATUS_REFUSED, process::exit_status::kBadSetting);  // nothing of the program ran
  EQU(STATUS_STOPPED, process::exit_status::kPcStopped);   // a CPU exception stopped it
}
