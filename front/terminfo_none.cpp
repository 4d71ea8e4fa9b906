// The terminfo query when the build found no terminfo: no entry says anything.
#include "front/terminfo.h"

namespace front {

bool terminfo_true_colour(const char*) { return false; }

}  // namespace front
