// The three programs of the house as a PC's start-up calls them, over the current machine:
// the demo, and the two display diagnostics with the display module opened around them.
// A diagnostic that ended on a failure it reported ends its program with status 1. The
// native programs (apps/run_program.h), the web page and the DOS programs
// (apps/dos/) all start them from here.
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

// The programs by the names they have as executables, for a PC that runs any of them.
struct ProgramMain {
  const char* name;
  int (*main)();
};
inline constexpr ProgramMain kProgramMains[] = {
    {"lightning", demo_main}, {"vbeinfo", vbeinfo_main}, {"vbetest", vbetest_main}};

}  // namespace apps
