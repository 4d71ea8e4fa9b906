// The built-in BIOS's option ROM at C000h: its header and start-up entry, the bank-switch
// routine that the mode information points at, its strings, its mode list and checksum.
#include <algorithm>
#include <cstring>

#include "pc/video_bios.h"
#include "pc/video_bios_parts.h"

namespace pc {

using builtin_bios::put16;

namespace {

constexpr char kOemString[] = "Lightning PC VBE 2.0 Video BIOS";
constexpr char kVendorName[] = "Lightning PC";
constexpr char kProductName[] = "Lightning VBE Video";
constexpr char kProductRevision[] = "Rev. 1.00";

}  // namespace

void BuiltinVideoBios::write_rom() {
  // Written in place, over a ROM made all zero: only the few bytes that are not zero are
  // written, so the rest of its 32 KiB costs no memory.
  memory_.clear_rom();
  uint8_t* rom = memory_.rom_for_writing();
  constexpr size_t kSize = video_rom::kSize;
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = static_cast<uint8_t>(kSize / 512);
  // The system BIOS far-calls the entry at start-up; the PC has already set the card up,
  // so the routine returns at once.
  size_t at = 0x20;
  rom[video_rom::kInitEntry] = 0xE9;  // JMP near
  put16(&rom[video_rom::kInitEntry + 1], static_cast<uint16_t>(at - (video_rom::kInitEntry + 3)));
  rom[at++] = 0xCB;  // RETF
  // The mode information's WinFuncPtr: 4F05h window control as a far call.
  window_function_ = static_cast<uint16_t>(at);
  for (uint8_t byte : {0xB8, 0x05, 0x4F, 0xCD, 0x10, 0xCB}) rom[at++] = byte;  // MOV AX; INT 10h

  const auto add_string = [&](const char* text) {
    const auto offset = static_cast<uint16_t>(at);
    const size_t length = std::strlen(text) + 1;
    std::memcpy(&rom[at], text, length);
    at += length;
    return offset;
  };
  at = 0x40;
  oem_string_ = add_string(kOemString);
  vendor_ = add_string(kVendorName);
  product_ = add_string(kProductName);
  revision_ = add_string(kProductRevision);

  at = (at + 1) & ~size_t{1};
  mode_list_offset_ = static_cast<uint16_t>(at);
  // As many modes as the ROM holds, with room for the end marker and the checksum.
  const size_t room = (kSize - 1 - at) / 2 - 1;
  if (modes_.size() > room) modes_.resize(room);
  for (const VideoMode& mode : modes_) {
    put16(&rom[at], mode.number);
    at += 2;
  }
  if (config_.end_marker) put16(&rom[at], 0xFFFF);
  at += 2;

  // The bytes past the end marker are zero and add nothing to the sum.
  uint8_t sum = 0;
  for (size_t i = 0; i < std::min(at, kSize - 1); ++i) sum = static_cast<uint8_t>(sum + rom[i]);
  rom[kSize - 1] = static_cast<uint8_t>(-sum);
}

}  // namespace pc
