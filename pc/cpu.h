// The register image an interrupt handler of the emulated PC works on: the general
// registers, the segment registers and the flags, as a real-mode or protected-mode
// handler sees them. Interrupt handlers read and write it in place.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;
inline constexpr uint16_t kInterruptFlag = 0x0200;

struct CpuRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  uint16_t es = 0, ds = 0, fs = 0, gs = 0, ss = 0, cs = 0, ip = 0;
  uint16_t flags = 0;

  bool carry() const { return (flags & kCarryFlag) != 0; }
  void set_carry(bool on) { flags = on ? (flags | kCarryFlag) : (flags & ~kCarryFlag); }

  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
  uint16_t si() const { return static_cast<uint16_t>(esi); }
  uint16_t di() const { return static_cast<uint16_t>(edi); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t bh() const { return static_cast<uint8_t>(ebx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(ebx); }
  uint8_t ch() const { return static_cast<uint8_t>(ecx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(ecx); }
  uint8_t dh() const { return static_cast<uint8_t>(edx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(edx); }

  // Writing a 16- or 8-bit register keeps the rest of its 32-bit register, as on the CPU.
  void set_ax(uint16_t v) { eax = (eax & 0xFFFF0000u) | v; }
  void set_bx(uint16_t v) { ebx = (ebx & 0xFFFF0000u) | v; }
  void set_cx(uint16_t v) { ecx = (ecx & 0xFFFF0000u) | v; }
  void set_dx(uint16_t v) { edx = (edx & 0xFFFF0000u) | v; }
  void set_si(uint16_t v) { esi = (esi & 0xFFFF0000u) | v; }
  void set_di(uint16_t v) { edi = (edi & 0xFFFF0000u) | v; }
  void set_ah(uint8_t v) { eax = (eax & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_al(uint8_t v) { eax = (eax & 0xFFFFFF00u) | v; }
  void set_bh(uint8_t v) { ebx = (ebx & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_bl(uint8_t v) { ebx = (ebx & 0xFFFFFF00u) | v; }
  void set_ch(uint8_t v) { ecx = (ecx & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_cl(uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  void set_dh(uint8_t v) { edx = (edx & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_dl(uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }

  bool operator==(const CpuRegisters&) const = default;
};

}  // namespace pc
