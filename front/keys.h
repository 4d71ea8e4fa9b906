// Keys as the PC's BIOS gives them to the program: a US keyboard's scan codes with their
// ASCII, extended keys (ASCII 0) for the cursor and function keys, and the decoder that
// turns what a terminal sends into such keys, reading only when the program reads a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/keyboard.h"

namespace front {

// Scan codes of the keys that have no character of their own.
namespace scan {
inline constexpr uint8_t kEscape = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kF1 = 0x3B;  // F1-F10 follow one another
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
}  // namespace scan

constexpr pc::BiosKey extended_key(uint8_t scan_code) { return pc::bios_key(scan_code, 0); }
constexpr pc::BiosKey function_key(int n) {  // F1-F12
  return extended_key(static_cast<uint8_t>(n <= 10 ? scan::kF1 + n - 1 : scan::kF11 + n - 11));
}
// What a closed window or the end of the input gives: the key a person leaves with.
inline constexpr pc::BiosKey kLeaveKey = pc::bios_key(scan::kEscape, 0x1B);

// The character of a key on a US layout, unshifted or shifted; 0 for none.
char us_character(uint8_t scan_code, bool shift);
// The key that types `c`: its US key, control characters as Ctrl and their letter, and
// anything else with scan code 0, as the BIOS gives a character typed as its code.
pc::BiosKey key_for_character(uint8_t c);

// A key pressed at a position of a US keyboard, as a window or a web page names it: by the
// character it types unshifted, or, for a key without one (cursor and function keys), its
// extended scan code; with the modifiers held.
struct KeyPress {
  char plain = 0;                   // the character it types unshifted; 0 for none
  std::optional<uint8_t> extended;  // the scan code of a key without a character
  bool shift = false, ctrl = false, alt = false, caps_lock = false;
};
// The key the BIOS of a US keyboard gives for it: Alt with a key gives its extended key,
// Ctrl with a letter or [ \ ] its control character, Shift (and Caps Lock, on letters) its
// shifted character. None for a key that puts nothing in the BIOS buffer.
std::optional<pc::BiosKey> bios_key_of(const KeyPress& press);

// Of the bytes a terminal has waiting, what may stay for the shell that reads it next:
// every key that is one plain byte (a printable character, Enter, Backspace), in order.
// Escape sequences go whole (Esc alone, cursor and function keys), and so do control
// characters and characters of more than one byte: a shell takes Esc as the start of a
// command and eats the next letter, an arrow key as a step through its history, Ctrl-D as
// the end of its input. `complete` is false when the bytes end inside a sequence whose
// rest may still be on its way.
struct ShellKeys {
  std::string kept;
  bool complete = true;
};
ShellKeys keys_for_the_shell(std::string_view waiting);

// Keys from a terminal or a pipe at `fd` (not owned). A poll only looks: the bytes of a key
// are read when the program reads the key, one by one, so a key nobody reads stays for
// whoever reads the terminal next. Cursor and function key sequences become extended keys,
// a UTF-8 character one key of its code page 437 character. The end of the input (or a
// descriptor that is not open) counts as a waiting key, kLeaveKey.
class TerminalKeys : public pc::KeySource {
 public:
  // How long the rest of a sequence may take to follow its first byte.
  static constexpr int kSequenceWaitMs = 25;

  explicit TerminalKeys(int fd) : fd_(fd) {}
  bool key_waiting() override;
  pc::BiosKey take_key() override;

 private:
  std::optional<uint8_t> next_byte(int wait_ms);  // none when nothing comes in time
  pc::BiosKey after_escape();
  pc::BiosKey control_sequence();
  pc::BiosKey utf8_character(uint8_t lead);

  int fd_;
  std::optional<uint8_t> unread_;  // a byte read ahead that belongs to the next key
  bool ended_ = false;
};

}  // namespace front
