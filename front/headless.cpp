// The headless front-end: a terminal on standard input lends its keys.
#include "front/headless.h"

#include <string>

namespace front {

void HeadlessFrontEnd::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  std::string why;
  if (isatty(fd_)) session_.take(fd_, why);  // keys then still come, a line at a time
}

}  // namespace front
