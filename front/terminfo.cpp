// The terminfo query over ncurses' low-level library, when it was found.
#include "front/terminfo.h"

#ifdef LIGHTNING_HAVE_TERMINFO
#include <fcntl.h>
#include <term.h>
#include <unistd.h>
#endif

namespace front {

#ifdef LIGHTNING_HAVE_TERMINFO

bool terminfo_true_colour(const char* term) {
  // The entry is read for its capabilities only: on a descriptor that is no terminal, so
  // that nothing of the terminal's own is looked at or changed.
  const int nowhere = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int status = 0;
  TERMINAL* const before = cur_term;
  const bool found = setupterm(term, nowhere, &status) == 0;  // OK
  if (nowhere >= 0) ::close(nowhere);
  if (!found) return false;
  char rgb[] = "RGB", tc[] = "Tc", colors[] = "colors";
  const bool true_colour =
      tigetflag(rgb) == 1 || tigetflag(tc) == 1 || tigetnum(colors) >= (1 << 24);
  del_curterm(set_curterm(before));
  return true_colour;
}

#else

bool terminfo_true_colour(const char*) { return false; }

#endif

}  // namespace front
