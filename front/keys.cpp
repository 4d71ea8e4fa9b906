// The US keyboard's keys as the BIOS reports them, and the decoding of terminal input
// into such keys: control sequences of the cursor and function keys, UTF-8 characters,
// and the end of the input.
#include "front/keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "front/tty.h"

namespace front {

namespace {

// Characters of the keys by scan code, 00h-39h; 0 where a key types none.
constexpr char kUnshifted[] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\0"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
constexpr int kScanCodes = sizeof kUnshifted - 1;
static_assert(kScanCodes == 0x3A && sizeof kShifted == sizeof kUnshifted);

constexpr uint8_t kEscapeByte = 0x1B;
constexpr uint8_t kUnknown = '?';

uint8_t scan_of(char c) {
  for (int code = 1; code < kScanCodes; ++code) {
    if (kUnshifted[code] == c || kShifted[code] == c) return static_cast<uint8_t>(code);
  }
  return 0;
}

// What terminals send for Backspace and Enter (with the tty's CR to LF translation).
pc::BiosKey terminal_character(uint8_t byte) {
  if (byte == 0x7F) return pc::bios_key(scan::kBackspace, '\b');
  if (byte == '\n') return pc::bios_key(scan::kEnter, '\r');
  return key_for_character(byte);
}

// The final byte of "ESC [ ..." or "ESC O ..." for the keys that end in a letter.
std::optional<pc::BiosKey> lettered_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return extended_key(scan::kUp);
    case 'B':
      return extended_key(scan::kDown);
    case 'C':
      return extended_key(scan::kRight);
    case 'D':
      return extended_key(scan::kLeft);
    case 'H':
      return extended_key(scan::kHome);
    case 'F':
      return extended_key(scan::kEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(final_byte - 'P' + 1);
    case 'Z':  // Shift-Tab
      return extended_key(scan::kTab);
    case 'M':  // Enter on the keypad
      return pc::bios_key(scan::kEnter, '\r');
    default:
      return std::nullopt;
  }
}

// "ESC [ n ~": the editing keys and F1-F12 by number.
std::optional<pc::BiosKey> numbered_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return extended_key(scan::kHome);
    case 2:
      return extended_key(scan::kInsert);
    case 3:
      return extended_key(scan::kDelete);
    case 4:
    case 8:
      return extended_key(scan::kEnd);
    case 5:
      return extended_key(scan::kPageUp);
    case 6:
      return extended_key(scan::kPageDown);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10);
  if (n >= 17 && n <= 21) return function_key(n - 11);
  if (n == 23 || n == 24) return function_key(n - 12);
  return std::nullopt;
}

// Code page 437 for the letters and marks a Spanish keyboard types beyond ASCII.
uint8_t code_page_437(uint32_t code_point) {
  struct Pair {
    uint32_t unicode;
    uint8_t cp437;
  };
  static constexpr Pair kPairs[] = {
      {0xE1, 0xA0}, {0xE9, 0x82}, {0xED, 0xA1}, {0xF3, 0xA2}, {0xFA, 0xA3},
      {0xF1, 0xA4}, {0xD1, 0xA5}, {0xFC, 0x81}, {0xDC, 0x9A}, {0xC9, 0x90},
      {0xBF, 0xA8}, {0xA1, 0xAD}, {0xE7, 0x87}, {0xC7, 0x80}, {0xAA, 0xA6},
      {0xBA, 0xA7}, {0xB7, 0xFA}, {0xE0, 0x85}, {0xE8, 0x8A}, {0xF2, 0x95},
  };
  for (const Pair& p : kPairs) {
    if (p.unicode == code_point) return p.cp437;
  }
  return kUnknown;
}

}  // namespace

char us_character(uint8_t scan_code, bool shift) {
  if (scan_code >= kScanCodes) return 0;
  return shift ? kShifted[scan_code] : kUnshifted[scan_code];
}

std::optional<pc::BiosKey> bios_key_of(const KeyPress& press) {
  if (press.extended) return extended_key(*press.extended);
  const char plain = press.plain;
  if (plain == 0) return std::nullopt;
  const auto scan_code = static_cast<uint8_t>(key_for_character(static_cast<uint8_t>(plain)) >> 8);
  const bool letter = plain >= 'a' && plain <= 'z';
  if (press.alt) return extended_key(scan_code);
  if (press.ctrl && (letter || plain == '[' || plain == '\\' || plain == ']')) {
    return pc::bios_key(scan_code, static_cast<uint8_t>(plain & 0x1F));
  }
  bool shift = press.shift;
  if (letter && press.caps_lock) shift = !shift;
  return pc::bios_key(scan_code, static_cast<uint8_t>(us_character(scan_code, shift)));
}

pc::BiosKey key_for_character(uint8_t c) {
  if (c == kEscapeByte || c == '\r' || c == '\b' || c == '\t') {
    return pc::bios_key(scan_of(static_cast<char>(c)), c);
  }
  if (c < 0x20) {  // Ctrl with a letter, or with one of @ \ ] ^ _
    const char base = static_cast<char>(c >= 1 && c <= 26 ? c + 0x60 : c + 0x40);
    return pc::bios_key(scan_of(base), c);
  }
  if (c == 0x7F) return pc::bios_key(scan::kBackspace, c);  // Ctrl-Backspace
  if (c < 0x80) return pc::bios_key(scan_of(static_cast<char>(c)), c);
  return pc::bios_key(0, c);
}

ShellKeys keys_for_the_shell(std::string_view waiting) {
  ShellKeys keys;
  const size_t n = waiting.size();
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(waiting[i]); };
  for (size_t i = 0; i < n;) {
    const uint8_t b = byte(i);
    if (b == kEscapeByte) {
      if (i + 1 == n) {
        keys.complete = false;  // Esc alone, or the start of a sequence still coming
        break;
      }
      size_t j = i + 2;
      if (waiting[i + 1] == 'O') {
        j = i + 3;  // "ESC O x"
      } else if (waiting[i + 1] == '[' && j < n && waiting[j] == '[') {
        j = i + 4;  // the Linux console's "ESC [ [ x"
      } else if (waiting[i + 1] == '[') {
        while (j < n && byte(j) >= 0x20 && byte(j) <= 0x3F) ++j;  // parameters
        if (j < n && byte(j) >= 0x40 && byte(j) <= 0x7E)
          ++j;  // the final byte
        else if (j == n)
          keys.complete = false;
      } else {
        j = i + 1;  // Esc alone; the byte after it is a key of its own
      }
      if (j > n) keys.complete = false;
      i = std::min(j, n);
    } else if (b >= 0x80) {
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      size_t j = i + 1;
      while (j < n && j < i + length && (byte(j) & 0xC0) == 0x80) ++j;
      if (j == n && j < i + length) keys.complete = false;
      i = j;
    } else {
      const bool plain =
          (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\b' || b == 0x7F;
      if (plain) keys.kept += static_cast<char>(b);
      ++i;
    }
  }
  return keys;
}

bool TerminalKeys::key_waiting() {
  if (unread_ || ended_) return true;
  keep_terminal_modes();
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & POLLNVAL) ended_ = true;
  return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<uint8_t> TerminalKeys::next_byte(int wait_ms) {
  if (unread_) {
    const uint8_t byte = *unread_;
    unread_.reset();
    return byte;
  }
  if (ended_) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return std::nullopt;
  if (p.revents & POLLNVAL) {
    ended_ = true;
    return std::nullopt;
  }
  uint8_t byte = 0;
  const ssize_t n = read(fd_, &byte, 1);
  if (n == 1) return byte;
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
  return std::nullopt;
}

pc::BiosKey TerminalKeys::take_key() {
  const std::optional<uint8_t> first = next_byte(0);
  if (!first) return kLeaveKey;
  if (*first == kEscapeByte) return after_escape();
  if (*first >= 0x80) return utf8_character(*first);
  return terminal_character(*first);
}

pc::BiosKey TerminalKeys::after_escape() {
  const pc::BiosKey escape = key_for_character(kEscapeByte);
  const std::optional<uint8_t> next = next_byte(kSequenceWaitMs);
  if (!next) return escape;
  if (*next == '[') return control_sequence();
  if (*next == 'O') {
    const std::optional<uint8_t> final_byte = next_byte(kSequenceWaitMs);
    if (!final_byte) return escape;
    return lettered_key(*final_byte).value_or(escape);
  }
  unread_ = next;  // Escape on its own; the byte after it is a key of its own
  return escape;
}

// After "ESC [": parameters, then a final byte. Unknown sequences read as Escape.
pc::BiosKey TerminalKeys::control_sequence() {
  const pc::BiosKey escape = key_for_character(kEscapeByte);
  constexpr int kLongest = 16;
  int number = 0;
  bool first_parameter = true;
  for (int i = 0; i < kLongest; ++i) {
    const std::optional<uint8_t> byte = next_byte(kSequenceWaitMs);
    if (!byte) return escape;
    if (i == 0 && *byte == '[') {  // the Linux console's F1-F5: "ESC [ [ A" to "E"
      const std::optional<uint8_t> letter = next_byte(kSequenceWaitMs);
      if (!letter || *letter < 'A' || *letter > 'E') return escape;
      return function_key(*letter - 'A' + 1);
    }
    if (*byte >= '0' && *byte <= '9') {
      if (first_parameter) number = number * 10 + (*byte - '0');
    } else if (*byte == ';') {
      first_parameter = false;  // modifiers follow; the key is the same
    } else if (*byte >= 0x40 && *byte <= 0x7E) {
      if (*byte == '~') return numbered_key(number).value_or(escape);
      return lettered_key(*byte).value_or(escape);
    }
  }
  return escape;
}

pc::BiosKey TerminalKeys::utf8_character(uint8_t lead) {
  int continuation = 0;
  uint32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2, code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3, code_point = lead & 0x07;
  } else {
    return pc::bios_key(0, kUnknown);
  }
  for (int i = 0; i < continuation; ++i) {
    const std::optional<uint8_t> byte = next_byte(kSequenceWaitMs);
    if (!byte) return pc::bios_key(0, kUnknown);
    if ((*byte & 0xC0) != 0x80) {
      unread_ = byte;
      return pc::bios_key(0, kUnknown);
    }
    code_point = (code_point << 6) | (*byte & 0x3F);
  }
  return pc::bios_key(0, code_page_437(code_point));
}

}  // namespace front
