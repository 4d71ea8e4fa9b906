// The terminfo query over ncurses' low-level library. The library is loaded only when a
// terminal is asked (a headless run, or a terminal whose COLORTERM says it all, never loads
// it), by the name it was built against.
#include "front/terminfo.h"

#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include "lightning_config.h"
#include "process/shared_library.h"

namespace front {

namespace {

// The library's calls this query makes; all null when it cannot be loaded.
struct Terminfo {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::tigetflag) tigetflag = nullptr;
  decltype(&::tigetnum) tigetnum = nullptr;
  decltype(&::set_curterm) set_curterm = nullptr;
  decltype(&::del_curterm) del_curterm = nullptr;
};

// The library's calls, looked for the first time a terminal is asked, and kept.
struct TerminfoLibrary {
  bool looked = false;
  Terminfo calls;
};

TerminfoLibrary terminfo_library;

const Terminfo& terminfo() {
  if (terminfo_library.looked) return terminfo_library.calls;
  terminfo_library.looked = true;
  process::SharedLibrary library;  // stays loaded: it may hold the process's own entry
  std::string why;
  Terminfo found;
  if (library.load(LIGHTNING_TERMINFO_LIBRARY, why) &&
      library.find("setupterm", found.setupterm, why) &&
      library.find("tigetflag", found.tigetflag, why) &&
      library.find("tigetnum", found.tigetnum, why) &&
      library.find("set_curterm", found.set_curterm, why) &&
      library.find("del_curterm", found.del_curterm, why)) {
    terminfo_library.calls = found;
  }
  return terminfo_library.calls;
}

}  // namespace

bool terminfo_true_colour(const char* term) {
  const Terminfo& t = terminfo();
  if (t.setupterm == nullptr) return false;
  // The entry is read for its capabilities only: on a descriptor that is no terminal, so
  // that nothing of the terminal's own is looked at or changed. Whatever entry was current
  // is current again after.
  const int nowhere = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int status = 0;
  TERMINAL* const before = t.set_curterm(nullptr);
  const bool found = t.setupterm(term, nowhere, &status) == 0;  // OK
  if (nowhere >= 0) ::close(nowhere);
  if (!found) {
    t.set_curterm(before);
    return false;
  }
  char rgb[] = "RGB", tc[] = "Tc", colors[] = "colors";
  const bool true_colour =
      t.tigetflag(rgb) == 1 || t.tigetflag(tc) == 1 || t.tigetnum(colors) >= (1 << 24);
  t.del_curterm(t.set_curterm(before));
  return true_colour;
}

}  // namespace front
