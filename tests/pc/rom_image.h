// What the tests of the ROM video BIOS need from the machine they run on: the emulator
// library in the build and, for the tests against a real VGA BIOS, its ROM image. A test
// without them skips and says which is missing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lightning_config.h"

namespace romtest {

// Two real VGA BIOS images for this kind of card, written apart from each other and from
// our BIOS. CI installs both packages.
inline constexpr const char* kVgaRom = "/usr/share/seabios/vgabios-stdvga.bin";  // seabios
inline constexpr const char* kVgaBiosRom = "/usr/share/vgabios/vgabios.bin";     // vgabios

// Why the ROM video BIOS cannot be tested here with `image` (none: no image needed), or
// empty when it can.
inline std::string missing_image(const char* image) {
#if !LIGHTNING_HAVE_X86EMU
  (void)image;
  return "built without libx86emu: the ROM video BIOS is left out";
#else
  if (image != nullptr && access(image, R_OK) != 0) {
    const char* package = std::strcmp(image, kVgaBiosRom) == 0 ? "vgabios" : "seabios";
    return std::string("no VGA BIOS ROM image at ") + image + " (Debian package " + package + ")";
  }
  return "";
#endif
}

inline std::string missing(bool needs_image) {
  return missing_image(needs_image ? kVgaRom : nullptr);
}

}  // namespace romtest

// Skips the current test when the emulator library, or with `needs_image` the ROM image,
// is missing.
#define SKIP_WITHOUT_ROM_BIOS(needs_image)                                   \
  if (const std::string why = romtest::missing(needs_image); !why.empty()) { \
    GTEST_SKIP() << why;                                                     \
  }

// Skips the current test when the emulator library or the ROM image `image` is missing.
#define SKIP_WITHOUT_ROM_IMAGE(image)                                        \
  if (const std::string why = romtest::missing_image(image); !why.empty()) { \
    GTEST_SKIP() << why;                                                     \
  }
