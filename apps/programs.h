// The three programs of the house as a PC's start-up calls them, over the current machine:
// the demo, and the two display diagnostics with the display module opened around them.
// A diagnostic that ended on a failure it reported ends its program with status 1. The
// native programs and the web page both start them from here.
#pragma once

#include "demo/run.h"
#include "vbe/diagnostics.h"
#include "vbe/vbe.h"

namespace apps {

inline int vbeinfo_main() {
  vbe_open();
  vbe_print_modes();
  vbe_close();
  return 0;
}

inline int vbetest_main() {
  vbe_open();
  const int ran = vbe_test_mode();
  vbe_close();
  return ran ? 0 : 1;
}

struct Program {
  const char* name;
  const char* ends;  // how a person ends it, for a window's title; null when it ends itself
  int (*main)();
};

inline constexpr Program kLightning{"lightning", "any key ends", demo_main};
inline constexpr Program kVbeinfo{"vbeinfo", nullptr, vbeinfo_main};
inline constexpr Program kVbetest{"vbetest", "three keys end", vbetest_main};

}  // namespace apps
