// A web page's key events as the BIOS keys of the keys at their positions, as the window
// gives them.
#pragma once

#include <optional>
#include <string>

#include "pc/keyboard.h"

namespace front {

// A key event as the page saw it: its position on the keyboard (KeyboardEvent.code, such
// as "KeyA" or "ArrowUp"), what it typed (KeyboardEvent.key) and the modifiers held.
struct PageKey {
  std::string code, key;
  bool shift = false, ctrl = false, alt = false, caps_lock = false;
};

// The key the BIOS of a US keyboard gives for a key pressed at that position, as the
// window gives it; by what it typed when the position is unknown. None for keys that put
// nothing in the BIOS buffer (Shift, Ctrl, Alt, the locks) and for positions it lacks.
std::optional<pc::BiosKey> bios_key_for_page(const PageKey& key);

}  // namespace front
