// The DOS image of a program: the linked i386 executable (kept with its relocations,
// --emit-relocs) turned into what the extender's stub loads: the code and data from the
// link address, the size of everything the program occupies (its zeroed data and stack
// included), its entry, and the places of the 32-bit words that hold addresses, so the
// stub can move the program to wherever extended memory was had. Reading refuses what
// cannot work on DOS, each with a line saying why: static constructors, thread-local
// data, undefined symbols (64-bit division helpers named as such), references that
// cannot be moved, code and data past 4 GiB or more than DOS loads, and a file that is no
// such program or ends before what it describes. At most 20 reasons are said, and a name
// from the file is shown with any byte that is not printable ASCII as \xNN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_image {

struct Image {
  uint32_t base = 0;                  // the link address
  std::vector<uint8_t> bytes;         // code and data, from the base
  uint32_t memory_size = 0;           // the bytes and what follows them zeroed
  uint32_t entry = 0;                 // from the base
  std::vector<uint32_t> relocations;  // from the base, ascending
};

// False with the reasons in `error`, one line each.
bool read_elf(const std::vector<uint8_t>& elf, Image& image, std::string& error);

// The file the stub includes: the header (extender/boot.h's ExtenderPayloadHeader, its
// words little-endian), the bytes, and the relocations as 16-bit steps from one to the next
// (a step of 0 is followed by the next relocation's whole 32-bit offset).
std::vector<uint8_t> payload(const Image& image);

// The program as the stub leaves it at `load`: the bytes with `load - base` added to every
// relocated word.
std::vector<uint8_t> loaded_at(const Image& image, uint32_t load);

}  // namespace dos_image
