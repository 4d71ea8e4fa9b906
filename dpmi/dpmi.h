// The DPMI functions that the program's environments host behind interrupt 31h (the
// emulated PC's, pc/dpmi_host.h, and the extender's, extender/dpmi.h), the error codes
// they refuse with (carry set, the code in AX), and the real-mode call structure that
// function 0300h takes. Freestanding: the DOS build includes it as the native one does.
#pragma once

#include <stdint.h>

namespace dpmi {

inline constexpr uint16_t kAllocateDosMemory = 0x0100;
inline constexpr uint16_t kFreeDosMemory = 0x0101;
inline constexpr uint16_t kSimulateRealModeInterrupt = 0x0300;
inline constexpr uint16_t kPhysicalAddressMapping = 0x0800;
inline constexpr uint16_t kFreePhysicalAddressMapping = 0x0801;

inline constexpr uint16_t kUnsupportedFunction = 0x8001;
inline constexpr uint16_t kInsufficientMemory = 0x0008;  // DOS's own, as 0100h passes it on
inline constexpr uint16_t kIncorrectSegment = 0x0009;    // likewise, from 0101h
inline constexpr uint16_t kDescriptorUnavailable = 0x8011;
inline constexpr uint16_t kInvalidValue = 0x8021;
inline constexpr uint16_t kInvalidSelector = 0x8022;
inline constexpr uint16_t kInvalidLinearAddress = 0x8025;

// The real-mode call structure, 50 bytes: the registers that go in and come back, SS:SP
// zero for the host's own stack, CS:IP for a far call.
#pragma pack(push, 1)
struct RealModeCall {
  uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeCall) == 50);

}  // namespace dpmi
