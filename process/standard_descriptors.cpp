// Closed standard descriptors taken by the null device before anything else can take them.
#include "process/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace process {

namespace {

bool closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// A read-only descriptor that reads as empty: the null device, else a pipe's reading end
// once its writing end is closed. -1 when neither can be had.
int empty_reader() {
  const int fd = open("/dev/null", O_RDONLY | O_NOCTTY);
  if (fd >= 0) return fd;
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[1]);
  return ends[0];
}

}  // namespace

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!closed(fd)) continue;
    // The lowest free number is this one, since those below it are open by now.
    const int got = empty_reader();
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

}  // namespace process
