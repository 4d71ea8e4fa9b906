// The calls of libx86emu that the PC makes, from the library loaded by its name the first
// time a ROM image is run. Include it only where the emulator's types are used: it brings
// the library's header, whose short type names are macros (undone here).
#pragma once

#include <x86emu.h>
#undef u8
#undef u16
#undef u32
#undef u64
#undef s8
#undef s16
#undef s32
#undef s64

#include <string>

namespace pc {

struct X86emu {
  decltype(&::x86emu_new) x86emu_new = nullptr;
  decltype(&::x86emu_done) x86emu_done = nullptr;
  decltype(&::x86emu_run) x86emu_run = nullptr;
  decltype(&::x86emu_stop) x86emu_stop = nullptr;
  decltype(&::x86emu_set_memio_handler) x86emu_set_memio_handler = nullptr;
  decltype(&::x86emu_set_intr_handler) x86emu_set_intr_handler = nullptr;
  decltype(&::x86emu_set_code_handler) x86emu_set_code_handler = nullptr;
  decltype(&::x86emu_set_seg_register) x86emu_set_seg_register = nullptr;
};

// The library's calls, loaded once and kept. A library that cannot be loaded, or lacks a
// call, stops the PC before the program starts, as a ROM image it cannot run does: `image`
// is the image that was to run.
const X86emu& x86emu(const std::string& image);

}  // namespace pc
