// A web page's key events as the BIOS keys of their positions.
#include "front/page_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using front::PageKey;

TEST(CanvasKeysTest, PageKeysAreTheBiosKeysOfTheirPositions) {
  struct Case {
    PageKey event;
    std::optional<pc::BiosKey> bios;
  };
  const auto key = [](std::string code, std::string typed = "") {
    PageKey k;
    k.code = std::move(code);
    k.key = std::move(typed);
    return k;
  };
  const auto with = [](PageKey k, bool shift, bool ctrl, bool alt, bool caps) {
    k.shift = shift, k.ctrl = ctrl, k.alt = alt, k.caps_lock = caps;
    return k;
  };
  const Case cases[] = {
      {key("KeyA", "a"), pc::bios_key(0x1E, 'a')},
      {with(key("KeyA", "A"), true, false, false, false), pc::bios_key(0x1E, 'A')},
      {with(key("KeyA", "A"), false, false, false, true), pc::bios_key(0x1E, 'A')},
      {with(key("KeyA", "a"), true, false, false, true), pc::bios_key(0x1E, 'a')},
      {with(key("KeyC", "c"), false, true, false, false), pc::bios_key(0x2E, 0x03)},
      {with(key("KeyX", "x"), false, false, true, false), pc::bios_key(0x2D, 0)},
      {with(key("Digit1", "!"), true, false, false, false), pc::bios_key(0x02, '!')},
      // A layout that types something else at a US position: the US key.
      {key("KeyQ", "a"), pc::bios_key(0x10, 'q')},
      {key("Space", " "), pc::bios_key(0x39, ' ')},
      {key("Enter", "Enter"), pc::bios_key(0x1C, '\r')},
      {key("NumpadEnter", "Enter"), pc::bios_key(0x1C, '\r')},
      {key("Escape", "Escape"), pc::bios_key(0x01, 0x1B)},
      {key("Backspace", "Backspace"), pc::bios_key(0x0E, '\b')},
      {key("ArrowUp", "ArrowUp"), pc::bios_key(0x48, 0)},
      {key("Delete", "Delete"), pc::bios_key(0x53, 0)},
      {key("F1", "F1"), pc::bios_key(0x3B, 0)},
      {key("F10", "F10"), pc::bios_key(0x44, 0)},
      {key("F12", "F12"), pc::bios_key(0x86, 0)},
      // No position, or one this keyboard lacks: by what it typed, if plain ASCII.
      {key("", "x"), pc::bios_key(0x2D, 'x')},
      {key("Numpad5", "5"), pc::bios_key(0x06, '5')},
      {key("", "é"), std::nullopt},
      // Keys that put nothing in the BIOS buffer.
      {key("ShiftLeft", "Shift"), std::nullopt},
      {key("ControlRight", "Control"), std::nullopt},
      {key("CapsLock", "CapsLock"), std::nullopt},
      {key("F13", "F13"), std::nullopt},
      {key("F", ""), std::nullopt},
      {key("Fx1", ""), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(front::bios_key_for_page(c.event), c.bios) << c.event.code << " " << c.event.key;
  }
}

}  // namespace
