// The extender's interface between its stub and the program: the boot record the stub
// hands over, the descriptor table's selectors, the kinds of real-mode call, and the
// payload's header that the image tool writes and the stub reads. This header is their one
// description: the build compiles stub_interface.cpp for the DOS target and turns the
// numbers it computes from here into the stub's interface.inc, so a field moved here moves
// in the stub too. Freestanding: the DOS build and the native image tool both include it.
#pragma once

#include <stdint.h>

struct ExtenderFarPointer {
  uint32_t offset;
  uint16_t selector;
} __attribute__((packed));

inline constexpr uint32_t kBootDosBlocks = 16;

// What the stub hands the program, in EAX, by its linear address.
struct ExtenderBoot {
  ExtenderFarPointer real_mode_call;  // EAX: a vector or kCallProcedure; EDX: the call structure
  ExtenderFarPointer leave;           // EAX: the exit status; never returns
  uint16_t stub_segment;
  uint16_t wait_offset;  // far procedure in the stub's segment: waits ECX ticks of the PIT
  uint32_t load_address;
  uint32_t heap_start, heap_end;
  uint16_t transfer_segment, transfer_size;  // the runtime's buffer for DOS
  uint32_t gdt;                              // linear address of the descriptor table
  uint16_t psp_segment, reserved;
  uint16_t dos_blocks[kBootDosBlocks];  // DOS memory the program holds, 0 for none: the
                                        // stub frees them however the program ends
} __attribute__((packed));
static_assert(sizeof(ExtenderBoot) == 72);

// The descriptor table: the flat code and data the program runs in, the stub's own code
// and data (based where DOS loaded it, 64 KiB long), then the DOS memory blocks'.
inline constexpr uint16_t kFlatCodeSelector = 0x08;
inline constexpr uint16_t kFlatDataSelector = 0x10;
inline constexpr uint16_t kStubCode32Selector = 0x18;
inline constexpr uint16_t kStubCode16Selector = 0x20;
inline constexpr uint16_t kStubDataSelector = 0x28;
inline constexpr uint16_t kFirstBlockSelector = 0x30;
inline constexpr uint16_t kBlockDescriptors = 32;

// real_mode_call's EAX for a far call to the structure's CS:IP rather than an interrupt.
inline constexpr uint32_t kCallProcedure = 0x100;

// The payload's header: the program's bytes, then its relocations, follow it.
struct ExtenderPayloadHeader {
  char magic[4];         // "DXP1"
  uint32_t bytes;        // of code and data, from the link address 0
  uint32_t memory;       // the bytes and what follows them zeroed: data and stack
  uint32_t entry;        // from the load address
  uint32_t relocations;  // how many
  uint8_t reserved[12];
} __attribute__((packed));
static_assert(sizeof(ExtenderPayloadHeader) == 32);
