// What a terminal's terminfo entry says of its colours, kept apart because the terminfo
// header defines a macro for every capability name.
#pragma once

namespace front {

// Whether the terminfo entry of `term` says it shows 24-bit colour: the RGB or Tc flag, or
// 2^24 colours. False without an entry, or when the PC was built without terminfo.
bool terminfo_true_colour(const char* term);

}  // namespace front
