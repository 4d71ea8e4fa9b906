// A page's key events by KeyboardEvent.code, the position of the key, as the window takes
// SDL's scan codes.
#include "front/page_keys.h"

#include <string_view>

#include "front/keys.h"

namespace front {

namespace {

// The character a key types unshifted, by its position; 0 for none.
char unshifted_character(std::string_view code) {
  // The length test comes first so that code[3] exists, and the range test keeps out names that
  // merely begin alike: "KeyQ" gives 'q'.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  struct Named {
    std::string_view code;
    char character;
  };
  // Enter, Escape, Backspace and Tab count as keys with a character here, so they travel in
  // KeyPress::plain and never reach extended_scan()'s table.
  static constexpr Named kNamed[] = {
      {"Enter", '\r'},      {"NumpadEnter", '\r'}, {"Escape", 0x1B},    {"Backspace", '\b'},
      {"Tab", '\t'},        {"Space", ' '},        {"Minus", '-'},      {"Equal", '='},
      {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'}, {"Semicolon", ';'},
      {"Quote", '\''},      {"Backquote", '`'},    {"Comma", ','},      {"Period", '.'},
      {"Slash", '/'},
  };
  for (const Named& n : kNamed) {
    if (n.code == code) return n.character;
  }
  return 0;
}

std::optional<uint8_t> extended_scan(std::string_view code) {
  // At most two digits follow the F, so n stays below 100; a bare "F" is too short to enter.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // The scan code is the high byte of a BIOS key: "F11" makes n 11 and gives 0x85, while "F13"
    // gives none.
    if (n >= 1 && n <= 12) return static_cast<uint8_t>(function_key(n) >> 8);
    return std::nullopt;
  }
  struct Named {
    std::string_view code;
    uint8_t scan_code;
  };
  static constexpr Named kNamed[] = {
      {"ArrowUp", scan::kUp},       {"ArrowDown", scan::kDown},    {"ArrowLeft", scan::kLeft},
      {"ArrowRight", scan::kRight}, {"Home", scan::kHome},         {"End", scan::kEnd},
      {"PageUp", scan::kPageUp},    {"PageDown", scan::kPageDown}, {"Insert", scan::kInsert},
      {"Delete", scan::kDelete},
  };
  for (const Named& n : kNamed) {
    if (n.code == code) return n.scan_code;
  }
  return std::nullopt;
}

}  // namespace

// The position wins over what was typed: "KeyQ" is the Q key even on a layout where it types 'a'.
// The typed text counts only when neither lookup knows the position.
std::optional<pc::BiosKey> bios_key_for_page(const PageKey& key) {
  KeyPress press;
  press.extended = extended_scan(key.code);
  press.plain = unshifted_character(key.code);
  if (!press.extended && press.plain == 0) {
    // A position this keyboard lacks, or none given: by what it typed, if one character.
    if (key.key.size() == 1 && static_cast<uint8_t>(key.key[0]) >= 0x20 &&
        static_cast<uint8_t>(key.key[0]) < 0x7F) {
      // The modifiers are not applied here, since key.key is already the character they produced.
      return key_for_character(static_cast<uint8_t>(key.key[0]));
    }
    // Names such as "Shift" and characters of several UTF-8 bytes are longer than one byte and end
    // here.
    return std::nullopt;
  }
  press.shift = key.shift, press.ctrl = key.ctrl, press.alt = key.alt;
  press.caps_lock = key.caps_lock;
  return bios_key_of(press);
}

}  // namespace front
