// What the tests of the ROM video BIOS need from the machine they run on: the emulator
// library in the build and, for the tests against a real VGA BIOS, its ROM image. A test
// without them skips and says which is missing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace romtest {

// Debian's seabios package installs it here; CI installs the package.
inline constexpr const char* kVgaRom = "/usr/share/seabios/vgabios-stdvga.bin";

// Why the ROM video BIOS cannot be tested here, or empty when it can.
inline std::string missing(bool needs_image) {
#ifndef PC_ROM_VIDEO_BIOS
  (void)needs_image;
  return "built without libx86emu: the ROM video BIOS is left out";
#else
  if (needs_image && access(kVgaRom, R_OK) != 0) {
    return std::string("no VGA BIOS ROM image at ") + kVgaRom + " (Debian package seabios)";
  }
  return "";
#endif
}

}  // namespace romtest

// Skips the current test when the emulator library, or with `needs_image` the ROM image,
// is missing.
#define SKIP_WITHOUT_ROM_BIOS(needs_image)                                   \
  if (const std::string why = romtest::missing(needs_image); !why.empty()) { \
    GTEST_SKIP() << why;                                                     \
  }
